/*
 * Turns a host name or dotted address into its IPv4 addresses with getaddrinfo, prints each one
 * with inet_ntop, and frees the list afterwards.
 */
#include "platform/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {

std::vector<std::string> ResolveIPv4(const std::string& host) {
    std::vector<std::string> out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for a single socket type stops getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
    for (addrinfo* it = list; it; it = it->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(it->ai_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    freeaddrinfo(list);
    return out;
}

}  // namespace platform
