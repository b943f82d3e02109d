/*
 * Turns a list of IPv4 addresses and CIDR networks into pairs of masked address and prefix, checks
 * peers against those pairs, and prints the list back. Parse clears every bit outside each prefix
 * before storing it. Because of that, Allows needs only one mask-and-compare per network, and Text
 * prints the network rather than the address as typed.
 */
#include "net/terminal_access.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

namespace fidora {

namespace {
// Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; prefix 24 gives
// 0xFFFFFF00.
uint32_t Mask(int prefix) {
  return prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
}
}  // namespace

std::optional<uint32_t> ParseIPv4(std::string_view text) {
  // inet_pton needs a NUL-terminated string, which a string_view does not promise.
  const std::string copy(text);
  in_addr address{};
  if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

TerminalAccess TerminalAccess::Parse(std::string_view list) {
  TerminalAccess access;
  size_t start = 0;
  while (start < list.size()) {
    // When no separator is left, find gives npos and min clamps it to the end, so the last entry
    // is taken too. Separators next to each other give the empty entries skipped below.
    const size_t end = std::min(list.find_first_of(", \t", start), list.size());
    const std::string_view entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const size_t slash = entry.find('/');
    const std::optional<uint32_t> address = ParseIPv4(entry.substr(0, slash));
    // With no slash, substr(0, npos) takes the whole entry and the entry stays a single host
    // (/32).
    int prefix = 32;
    bool good = address.has_value();
    if (good && slash != std::string_view::npos) {
      const std::string_view bits = entry.substr(slash + 1);
      const auto [rest, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
      // The whole text after the slash must be digits in 0..32, so "/", "/24x" and "/33" are all
      // rejected.
      good = error == std::errc() && rest == bits.data() + bits.size() && !bits.empty() &&
             prefix >= 0 && prefix <= 32;
    }
    if (!good)
      throw std::invalid_argument(
          fmt::format("\"{}\" is not an IPv4 address or network (such as 192.168.1.0/24)", entry));
    access.networks_.push_back({*address & Mask(prefix), prefix});
  }
  return access;
}

bool IsLoopbackPeer(std::string_view peer) {
  const std::optional<uint32_t> address = ParseIPv4(peer);
  return address && (*address >> 24) == 127;
}

bool TerminalAccess::Allows(std::string_view peer) const {
  // An empty list admits any peer, even one whose address cannot be parsed.
  if (networks_.empty()) return true;
  const std::optional<uint32_t> address = ParseIPv4(peer);
  if (!address) return false;
  for (const Network& network : networks_)
    if ((*address & Mask(network.prefix)) == network.address) return true;
  return false;
}

std::string TerminalAccess::Text() const {
  std::string text;
  for (const Network& network : networks_) {
    const in_addr address{htonl(network.address)};
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    text += fmt::format("{}{}/{}", text.empty() ? "" : ", ", dotted, network.prefix);
  }
  return text;
}

}  // namespace fidora
