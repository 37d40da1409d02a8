#include "App/Core/Discovery/PeerAddress.hpp"

#include "Platform/ServiceDiscovery.hpp"

#include <algorithm>

namespace quillmere {

namespace {

std::string_view trimAddressBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// 1…65535 in plain decimal digits, at most five of them.
std::optional<std::uint16_t> portNumber(std::string_view text) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDecimalDigit)) return std::nullopt;
    unsigned value = 0;
    for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// A host name or IPv4 address: letters, digits, "-", "." and "_", plus any
// non-ASCII byte (names of Macs may be UTF-8). Nothing that could start a
// path, a query, user information or a port of its own.
bool isHostName(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.front() == '-') return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDecimalDigit(c) || c == '-' ||
               c == '.' || c == '_';
    });
}

// An IPv6 address with an optional zone ("%en0", or "%25en0" as a URL writes
// it), bracketed and with the zone's "%" written "%25" for the peer client.
std::optional<std::string> bracketedIPv6(std::string_view text) {
    std::string_view address = text;
    std::string_view zone;
    if (const auto percent = text.find('%'); percent != std::string_view::npos) {
        address = text.substr(0, percent);
        zone = text.substr(percent + 1);
        if (zone.starts_with("25") && zone.size() > 2) zone.remove_prefix(2);
        const bool zoneOK = !zone.empty() && std::all_of(zone.begin(), zone.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDecimalDigit(c) || c == '-' || c == '.' || c == '_';
        });
        if (!zoneOK) return std::nullopt;
    }
    if (address.find(':') == std::string_view::npos) return std::nullopt;
    if (!SocketAddressBlock::ipv6(std::string(address), 0)) return std::nullopt;
    std::string host = "[" + std::string(address);
    if (!zone.empty()) host += "%25" + std::string(zone);
    return host + "]";
}

}  // namespace

std::optional<PeerAddress> PeerAddress::parse(std::string_view typed, std::uint16_t fallbackPort) {
    const std::string_view text = trimAddressBlanks(typed);
    if (text.empty()) return std::nullopt;

    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto host = bracketedIPv6(text.substr(1, close - 1));
        if (!host) return std::nullopt;
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return PeerAddress{*host, fallbackPort};
        if (rest.front() != ':') return std::nullopt;
        const auto port = portNumber(rest.substr(1));
        if (!port) return std::nullopt;
        return PeerAddress{*host, *port};
    }

    const auto colons = std::count(text.begin(), text.end(), ':');
    if (colons >= 2) {
        // A bare IPv6 address: its last group can't be told from a port, so
        // it always means the usual port.
        const auto host = bracketedIPv6(text);
        if (!host) return std::nullopt;
        return PeerAddress{*host, fallbackPort};
    }
    if (colons == 1) {
        const auto colon = text.find(':');
        const std::string_view name = text.substr(0, colon);
        const auto port = portNumber(text.substr(colon + 1));
        if (!isHostName(name) || !port) return std::nullopt;
        return PeerAddress{std::string(name), *port};
    }
    if (!isHostName(text)) return std::nullopt;
    return PeerAddress{std::string(text), fallbackPort};
}

std::string PeerAddress::typed() const {
    return port == defaultPort ? host : host + ":" + std::to_string(port);
}

std::vector<std::string> PeerAddress::toReachHere(const std::vector<std::string>& interfaceAddresses,
                                                  bool loopbackOnly, std::uint16_t port) {
    if (port == 0) return {};
    static const std::vector<std::string> loopback{"127.0.0.1"};
    std::vector<std::string> texts;
    for (const std::string& host : loopbackOnly || interfaceAddresses.empty() ? loopback : interfaceAddresses) {
        if (texts.size() == mostToReachHere) break;
        const PeerAddress address{host, port};
        std::string text = address.typed();
        if (parse(text) == address) texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace quillmere
