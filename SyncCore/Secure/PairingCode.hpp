#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The eight-symbol code a person carries from one Mac to the other. The
// canonical form (eight alphabet symbols, upper case, nothing between them) is
// what is stored, compared and stretched into keys; the grouped form is for the screen.
namespace quillmere::PairingCode {

inline constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t length = 8;

// The alphabet as single characters.
const std::array<char, 32>& symbols();

// A new canonical code from the system's secure random source.
std::string generate();

// The same drawing from another source of 64-bit values.
std::string generate(const std::function<std::uint64_t()>& random);

// "ABCD-EFGH" for any 8-character text; other lengths unchanged.
std::string display(std::string_view code);

// The canonical code typed text stands for, or nothing: case is ignored, O is
// read as 0, I and L as 1, spaces, hyphens and tabs are skipped, anything else
// refuses the text.
std::optional<std::string> normalise(std::string_view text);

// A canonical code: made only by `parse`, so whoever holds one never checks
// or normalises it again.
class Code {
public:
    const std::string& text() const { return text_; }
    friend bool operator==(const Code&, const Code&) = default;

private:
    friend std::optional<Code> parse(std::string_view text);
    explicit Code(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The code typed or received text stands for (as `normalise`), or nothing.
std::optional<Code> parse(std::string_view text);

}  // namespace quillmere::PairingCode
