/*
 * Cuts text into lines and words, trims it, reads whole numbers from it and changes its case.
 * Lines and words share one splitter that walks the text by code point and differ only in the test
 * for a separator. The pieces and the trimmed text are views into the caller's text, which must
 * outlive them; the case changes return new strings.
 */
#include "SyncCore/Modules/System/SystemText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>

namespace quillmere::SystemText {

namespace {

// Splits at every code point for which `isSeparator` holds, dropping empty pieces.
template <typename Predicate>
std::vector<std::string_view> splitAt(std::string_view text, Predicate isSeparator) {
    std::vector<std::string_view> out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t here = i;
        UChar32 c;
        // Moves i past the whole code point and sets c negative for ill-formed bytes, which then
        // stay inside their piece.
        U8_NEXT(s, i, length, c);
        if (c >= 0 && isSeparator(c)) {
            // With "a  b" split at spaces, the second space finds here equal to start and adds
            // nothing.
            if (here > start) out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
            start = i;
        }
    }
    // The last piece has no separator after it, so the loop hasn't added it.
    if (length > start) out.push_back(text.substr(static_cast<std::size_t>(start)));
    return out;
}

bool isLineBreak(UChar32 c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::vector<std::string_view> lines(std::string_view text) {
    return splitAt(text, isLineBreak);
}

std::vector<std::string_view> words(std::string_view text) {
    return splitAt(text, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; });
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is removed by hand; without this test
    // "+-5" would read as -5.
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping before the end means trailing characters, so "12x" is refused, as is a value out of
    // range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same whatever language the user has set.
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace quillmere::SystemText
