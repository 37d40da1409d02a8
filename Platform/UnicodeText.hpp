#pragma once

#include <string>
#include <string_view>

namespace quillmere::UnicodeText {

bool isASCII(std::string_view text) noexcept;

// The NFC form of UTF-8 text (ill-formed sequences become U+FFFD first).
std::string nfc(std::string_view text);

// The platform's string equality: canonical equivalence.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// Decodes UTF-8, replacing every ill-formed sequence with U+FFFD.
std::string repairUTF8(std::string_view bytes);

}  // namespace quillmere::UnicodeText
