#include "Platform/LocalAddresses.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quillmere::LocalAddresses {

namespace {

// Longer than any host name (253 bytes) or address with a zone.
constexpr std::size_t longestHost = 1024;

std::string dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return {};
    return text;
}

// Adds the address's dotted form unless the list holds it already.
void addDottedOnce(std::vector<std::string>& addresses, const in_addr& address) {
    std::string text = dotted(address);
    if (!text.empty() && std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
        addresses.push_back(std::move(text));
    }
}

bool isLoopback(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

// Calls `each` with every interface entry that carries an IPv4 address (none
// when the system can't list them).
template <class Each>
void forEachIPv4Interface(Each each) {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return;
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(interfaces, &::freeifaddrs);
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        each(*entry, reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
    }
}

}  // namespace

std::vector<std::string> ipv4(std::string_view host) {
    std::string name(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name.pop_back();
        name.erase(0, 1);
        // A URL writes an IPv6 zone's "%" as "%25"; the resolver wants it plain.
        if (const auto zone = name.find("%25"); zone != std::string::npos) name.erase(zone + 1, 2);
    }
    if (name.empty() || name.size() > longestHost || name.find('\0') != std::string::npos) return {};

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);

    std::vector<std::string> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr) continue;
        in_addr address{};
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            // An IPv4-mapped IPv6 address is carried over IPv4.
            const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
            if (!IN6_IS_ADDR_V4MAPPED(&six)) continue;
            std::memcpy(&address, six.s6_addr + 12, sizeof address);
        } else {
            continue;
        }
        addDottedOnce(addresses, address);
    }
    return addresses;
}

bool answeredHere(const std::string& address, bool loopbackOnly) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    const std::uint32_t value = ntohl(parsed.s_addr);
    // Linux takes a connection to the unspecified address to 127.0.0.1.
    if (value == INADDR_ANY || value == INADDR_LOOPBACK) return true;
    if (loopbackOnly) return false;
    if (isLoopback(parsed)) return true;

    // Down or not, an interface's address is this computer's own.
    bool found = false;
    forEachIPv4Interface([&](const ifaddrs&, const in_addr& address) {
        found = found || address.s_addr == parsed.s_addr;
    });
    return found;
}

std::vector<std::string> ofInterfaces() {
    std::vector<std::string> addresses;
    forEachIPv4Interface([&](const ifaddrs& entry, const in_addr& address) {
        constexpr unsigned working = IFF_UP | IFF_RUNNING;
        if ((entry.ifa_flags & working) != working || (entry.ifa_flags & IFF_LOOPBACK) != 0) return;
        if (isLoopback(address) || address.s_addr == htonl(INADDR_ANY)) return;
        addDottedOnce(addresses, address);
    });
    return addresses;
}

}  // namespace quillmere::LocalAddresses
