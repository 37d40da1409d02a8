/*
 * Walks UTF-8 code points in place where it can, and converts to ICU's UTF-16 strings where
 * normalising, case mapping or cluster counting needs them. Several functions answer pure ASCII
 * text early, without ICU. Splitting and trimming to a string_view return pieces of the caller's
 * own bytes, so the caller's text must outlive them. The normaliser is shared by all threads,
 * while each thread keeps its own break iterators, because an iterator holds the text and position
 * it is working on.
 */
#include "Platform/UnicodeText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace quillmere::UnicodeText {

bool isASCII(std::string_view text) noexcept {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::string repairUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        // For an ill-formed sequence U8_NEXT makes c negative but still moves i forward, so the
        // loop ends on any input.
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            // These three bytes are U+FFFD in UTF-8. Well-formed sequences are copied byte for
            // byte in the other branch.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

namespace {

const icu::Normalizer2& nfcNormalizer() {
    // Set once, even when several threads arrive together. If the lambda throws, the static stays
    // unset and the next call tries again. ICU owns the instance, so nothing here deletes it.
    static const icu::Normalizer2* const normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || !instance) throw std::runtime_error("ICU NFC normaliser is unavailable");
        return instance;
    }();
    return *normalizer;
}

bool isWellFormedUTF8(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

bool isNFC(std::string_view text, bool checkedUTF8) {
    // Normalisation leaves ASCII characters as they are, so no ICU call is needed.
    if (isASCII(text)) return true;
    // ICU reads ill-formed bytes its own way; nfc() repairs them first, so such
    // text is never taken as already normal.
    if (text.size() > static_cast<std::size_t>(INT32_MAX) || (!checkedUTF8 && !isWellFormedUTF8(text))) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    const icu::Normalizer2& normalizer = nfcNormalizer();
    const bool normal = normalizer.isNormalizedUTF8(piece, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFC check failed");
    return normal;
}

std::string nfc(std::string_view text) {
    // Ill-formed text also gets past this line, since isNFC answers false for it; fromUTF8 below
    // then puts U+FFFD in place of the bad bytes.
    if (isNFC(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = &nfcNormalizer();
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString normal = normalizer->normalize(source, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalisation failed");
    std::string out;
    normal.toUTF8String(out);
    return out;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Texts in NFC are equivalent only when equal.
    if (isNFC(a) && isNFC(b)) return false;
    // With "e" followed by U+0301 against U+00E9, the first is not in NFC, so both are normalised
    // here and both give U+00E9. Ill-formed texts are compared by their repaired forms.
    return nfc(a) == nfc(b);
}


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
        U8_NEXT(s, i, length, c);
        // Ill-formed bytes have a negative c and never separate: they stay inside the piece around
        // them.
        if (c >= 0 && isSeparator(c)) {
            // For "a\r\nb" split at line breaks, CR at 1 yields "a" and moves start to 2; LF at 2
            // finds here equal to start and adds nothing, so the result is "a" and "b".
            if (here > start) out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
            start = i;
        }
    }
    // The last piece has no separator after it to push it, so it is added here unless it is empty.
    if (length > start) out.push_back(text.substr(static_cast<std::size_t>(start)));
    return out;
}

}  // namespace

bool isLineBreak(std::int32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::int32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto index = static_cast<std::int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, index, static_cast<std::int32_t>(text.size()), c);
    at = static_cast<std::size_t>(index);
    return c;
}

bool isSpaceSeparator(std::int32_t c) { return u_charType(c) == U_SPACE_SEPARATOR; }

bool isAlphabeticOrNumeric(std::int32_t c) {
    // The numeric type takes in characters that are not decimal digits, such as the fraction
    // U+00BD.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string removingFormatCharacters(std::string_view text) {
    // No ASCII character is a format character, so there is nothing to remove.
    if (isASCII(text)) return std::string(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::string out;
    out.reserve(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // Only decoded format characters are dropped; ill-formed bytes have a negative c and are
        // copied unchanged.
        if (c >= 0 && u_charType(c) == U_FORMAT_CHAR) continue;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    if (isASCII(text)) {
        // In ASCII only CR LF joins two characters into one cluster, so one is taken off per pair:
        // "a\r\nb" has 4 bytes and counts 3.
        std::size_t count = text.size();
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        return count;
    }
    // Making a character break iterator loads ICU's rules; one per thread is kept.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failure leaves a null iterator for the rest of the thread's life, since this
        // initialiser does not run again once it has returned.
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Without an iterator the count falls back to code points, which is higher than the cluster
    // count wherever clusters hold several.
    if (!iterator) return static_cast<std::size_t>(unicode.countChar32());
    iterator->setText(unicode);
    std::size_t count = 0;
    // Each call to next() gives the end of one more cluster, so the number of boundaries before
    // DONE is the number of clusters.
    for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) ++count;
    return count;
}

std::vector<std::string_view> lines(std::string_view text) {
    return splitAt(text, isLineBreak);
}

std::vector<std::string_view> words(std::string_view text) {
    return splitAt(text, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; });
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    // Empty text and text of nothing but spaces and tabs both end here.
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    // from_chars reads a minus sign but not a plus, so the plus is taken off by hand. The check
    // below then refuses "+-5", which would otherwise be read as -5.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The error covers numbers beyond 64 bits and text without digits; the end check refuses
    // leftovers, as in "12a".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language, such as Turkish with
    // its dotted capital I. The text can grow: U+00DF becomes "SS".
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view text) {
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string_view trimScalars(std::string_view text, bool (*trimmed)(char32_t scalar)) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // Stops at the first scalar to keep or at an ill-formed sequence, leaving begin in front
        // of it.
        if (c < 0 || !trimmed(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        // U8_PREV steps back no further than begin, so the two ends never cross; text that is
        // trimmed away entirely gives an empty view.
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !trimmed(static_cast<char32_t>(c))) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string trimWhitespace(std::string_view text) {
    return std::string(trimScalars(text, [](char32_t c) {
        return static_cast<bool>(u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE));
    }));
}

std::size_t graphemePrefixLength(std::string_view text, std::size_t count) {
    if (count == 0) return 0;
    if (text.size() <= count) return text.size();  // never more clusters than bytes
    // Making a character break iterator loads ICU's rules; one per thread is kept.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // Unlike graphemeCount, this has no fallback. Throwing leaves the thread's iterator unset,
        // so the next call tries to make it again.
        if (U_FAILURE(status) || !made) throw std::runtime_error("ICU character break iterator is unavailable");
        return made;
    }();
    UErrorCode status = U_ZERO_ERROR;
    // Over a UTF-8 UText the iterator reports boundaries as byte offsets into the text, so they
    // serve as lengths directly and no UTF-16 copy is made.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not read the text");
    std::unique_ptr<UText, UText* (*)(UText*)> guard(utext, utext_close);
    iterator->setText(utext, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not read the text");
    // Stands when the text has no cluster to step over; otherwise the loop replaces it with each
    // boundary reached.
    std::size_t length = text.size();
    iterator->first();
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t boundary = iterator->next();
        if (boundary == icu::BreakIterator::DONE) break;
        // For "e", U+0301, "x" (1 + 2 + 1 bytes) and a count of 1, the first boundary is 3, so the
        // accent stays with its letter.
        length = static_cast<std::size_t>(boundary);
    }
    // The iterator keeps pointing at the text: detach it before the UText goes.
    static const icu::UnicodeString nothing;
    // The empty string is static because the iterator goes on referring to it after this call
    // returns.
    iterator->setText(nothing);
    return length;
}

}  // namespace quillmere::UnicodeText
