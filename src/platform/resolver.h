#pragma once
// Name resolution as the link connects: IPv4 addresses only, in dotted form.

#include <string>
#include <vector>

namespace platform {

// The IPv4 addresses of a host name or dotted address, in the resolver's order; empty when it
// cannot be resolved.
std::vector<std::string> ResolveIPv4(const std::string& host);

}  // namespace platform
