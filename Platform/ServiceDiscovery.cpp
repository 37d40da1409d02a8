/*
 * Converts between in-memory values and the byte forms that service discovery carries. One half
 * writes a dictionary as TXT record strings and parses such a record back; the other packs address
 * text and port into raw socket-address structs and turns an IPv4 one back into text. The
 * functions share no state, and input that cannot be parsed gives an empty optional.
 */
#include "Platform/ServiceDiscovery.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace quillmere {

ByteBlock ServiceTXTRecord::encode(const Dictionary& entries) {
    ByteBlock data;
    for (const auto& [key, value] : entries) {
        if (key.empty() || key.find('=') != std::string::npos) continue;
        // The 1 counts the "=": a 4-byte key with a 3-byte value gives length 8, and the length
        // byte itself is not included.
        const std::size_t length = key.size() + 1 + value.size();
        if (length > 255) continue;
        data.push_back(static_cast<std::uint8_t>(length));
        data.insert(data.end(), key.begin(), key.end());
        data.push_back('=');
        data.insert(data.end(), value.begin(), value.end());
    }
    return data;
}

std::optional<ServiceTXTRecord::Dictionary> ServiceTXTRecord::decode(const ByteBlock& data) {
    Dictionary entries;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t length = data[at++];
        // Compared with the bytes left, which cannot wrap because at never passes the size. For a
        // length byte of 5 followed by 2 bytes, the whole record is rejected, entries already read
        // included.
        if (length > data.size() - at) return std::nullopt;
        const auto begin = data.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = begin + static_cast<std::ptrdiff_t>(length);
        at += length;
        const auto equals = std::find(begin, end, std::uint8_t('='));
        if (equals == begin) continue;  // no key (this includes an empty string)
        std::string key(begin, equals);
        ByteBlock value;
        // Without "=", equals is end and equals + 1 would point past the string, so "a" and "a="
        // both give an empty value.
        if (equals != end) value.assign(equals + 1, end);
        entries.emplace(std::move(key), std::move(value));  // the first occurrence stays
    }
    return entries;
}

std::optional<ByteBlock> SocketAddressBlock::ipv4(const std::string& dottedAddress, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, dottedAddress.c_str(), &address.sin_addr) != 1) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return ByteBlock(bytes, bytes + sizeof address);
}

std::optional<ByteBlock> SocketAddressBlock::ipv6(const std::string& text, std::uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    if (inet_pton(AF_INET6, text.c_str(), &address.sin6_addr) != 1) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return ByteBlock(bytes, bytes + sizeof address);
}

std::optional<std::string> SocketAddressBlock::ipv4Text(const ByteBlock& block) {
    if (block.size() < sizeof(sockaddr_in)) return std::nullopt;
    sockaddr_in address{};
    // Copied because the byte buffer need not be aligned for a sockaddr_in. Bytes beyond the
    // struct are ignored, so a longer IPv6 block gets this far and is turned away by its family.
    std::memcpy(&address, block.data(), sizeof address);
    if (address.sin_family != AF_INET) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
}

}  // namespace quillmere
