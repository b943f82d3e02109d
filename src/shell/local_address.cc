/*
 * Finds a dotted IPv4 address to show the operator. Host-name resolution and the interface list
 * each give host-order addresses, empty on any failure, and ChooseLocalAddress picks among them.
 */
#include "shell/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "server/server_commands.h"

namespace fidora {

namespace {

bool IsLoopback(uint32_t address) {
  return (address >> 24) == 127;
}

std::string Dotted(uint32_t address) {
  in_addr raw{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &raw, text, sizeof text) ? text : std::string();
}

std::vector<uint32_t> ResolvedAddresses(const std::string& name) {
  std::vector<uint32_t> addresses;
  if (name.empty()) return addresses;
  addrinfo hints{};
  // Only IPv4 is asked for, so each ai_addr can be read as sockaddr_in; SOCK_STREAM keeps one
  // entry per address rather than one per socket type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* a = found; a; a = a->ai_next)
    addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
  ::freeaddrinfo(found);
  return addresses;
}

std::vector<uint32_t> InterfaceAddresses() {
  std::vector<uint32_t> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  // Entries without an address, and non-IPv4 entries, are skipped.
  for (const ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
      addresses.push_back(
          ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace

std::string ChooseLocalAddress(const std::vector<uint32_t>& resolved,
                               const std::vector<uint32_t>& interfaces) {
  for (const std::vector<uint32_t>* list : {&resolved, &interfaces}) {
    const auto found =
        std::find_if(list->begin(), list->end(), [](uint32_t a) { return !IsLoopback(a); });
    if (found != list->end()) return Dotted(*found);
  }
  return resolved.empty() ? std::string() : Dotted(resolved.front());
}

std::string LocalHostIP() {
  return ChooseLocalAddress(ResolvedAddresses(ComputerName()), InterfaceAddresses());
}

}  // namespace fidora
