/*
 * Pushes the whole peer list to the operator view after each add and each actual removal.
 */
#include "net/client_list.h"

#include <algorithm>

#include "protocol/operator_view.h"

namespace fidora {

void ClientList::Add(const std::string& peer) {
  lines_.push_back(peer);
  view_.ShowClients(lines_);
}

void ClientList::Remove(const std::string& peer) {
  const auto at = std::find(lines_.begin(), lines_.end(), peer);
  if (at == lines_.end()) return;
  lines_.erase(at);
  view_.ShowClients(lines_);
}

}  // namespace fidora
