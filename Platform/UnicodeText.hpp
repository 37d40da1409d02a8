#pragma once

#include <string>
#include <string_view>

namespace quillmere::UnicodeText {

bool isASCII(std::string_view text) noexcept;

// True when the text is well-formed UTF-8 already in NFC, so nfc() would give
// it back unchanged. Answers from ICU's quick check on the UTF-8 bytes, with no
// conversion. `checkedUTF8` tells that the caller has already found the bytes
// well-formed (a strict reader has), which saves a pass over them.
bool isNFC(std::string_view text, bool checkedUTF8 = false);

// The NFC form of UTF-8 text (ill-formed sequences become U+FFFD first).
std::string nfc(std::string_view text);

// The platform's string equality: canonical equivalence.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// Decodes UTF-8, replacing every ill-formed sequence with U+FFFD.
std::string repairUTF8(std::string_view bytes);

}  // namespace quillmere::UnicodeText
