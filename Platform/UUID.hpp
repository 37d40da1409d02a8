#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// A 128-bit identifier written as 8-4-4-4-12 hexadecimal digits.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // A new random (version 4) identifier from the system's secure random source.
    static UUID random();
    // Reads the 36-character text form, hexadecimal digits in either case.
    static std::optional<UUID> parse(std::string_view text);
    // The 36-character text with upper-case hexadecimal digits.
    std::string uuidString() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;
};

}  // namespace quillmere
