// LocalHostIP: the machine's address on the shop's network, dotted: the first IPv4 address the
// machine's host name resolves to that is not a loopback address (Debian resolves the name to
// 127.0.1.1, which tells an operator nothing), else the first non-loopback IPv4 address of the
// machine's interfaces, else the address the name resolves to; empty when there is none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fidora {

std::string LocalHostIP();

// The choice above among the resolved and the interfaces' addresses (host order).
std::string ChooseLocalAddress(const std::vector<uint32_t>& resolved,
                               const std::vector<uint32_t>& interfaces);

}  // namespace fidora
