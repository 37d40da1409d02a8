#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode rules for text from files, peers and the system's command-line tools.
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

// Lines split at every line-break character (LF, VT, FF, CR, U+0085, U+2028,
// U+2029), empty lines dropped.
std::vector<std::string_view> lines(std::string_view text);

// Words split at Unicode white space, empty words dropped.
std::vector<std::string_view> words(std::string_view text);

// Spaces and tabs removed from both ends.
std::string_view trimSpacesAndTabs(std::string_view text);

// A whole decimal integer with an optional sign that fits 64 bits, or nothing.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// Full Unicode upper-casing.
std::string uppercased(std::string_view text);

// Lower-casing for matching the tools' phrases.
std::string lowercased(std::string_view text);

// Unicode white space and line breaks removed from both ends.
std::string trimWhitespace(std::string_view text);

// The scalars `trimmed` accepts removed from both ends; trimming also stops at
// bytes that are not UTF-8.
std::string_view trimScalars(std::string_view text, bool (*trimmed)(char32_t scalar));

// The number of user-perceived characters (extended grapheme clusters); CR LF
// counts as one.
std::size_t graphemeCount(std::string_view text);

// The text without its format characters (general category Cf: zero-width
// joiners, direction marks and the like).
std::string removingFormatCharacters(std::string_view text);

// The code point of UTF-8 text at `at`, moving `at` past it; a negative value
// for an ill-formed sequence (which `at` then moves past). `at` must be before
// the end.
std::int32_t nextCodePoint(std::string_view text, std::size_t& at);

// LF, VT, FF, CR, U+0085, U+2028 and U+2029.
bool isLineBreak(std::int32_t c);

// A space separator (general category Zs).
bool isSpaceSeparator(std::int32_t c);

// Alphabetic, or a digit or other number of any numeric type.
bool isAlphabeticOrNumeric(std::int32_t c);

// The length in bytes of the first `count` user-perceived characters
// (extended grapheme clusters) of UTF-8 text; the whole length when the text
// has no more than `count` of them. Looks no further than it needs to.
std::size_t graphemePrefixLength(std::string_view text, std::size_t count);

}  // namespace quillmere::UnicodeText
