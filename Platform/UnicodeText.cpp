#include "Platform/UnicodeText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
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
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

namespace {

const icu::Normalizer2& nfcNormalizer() {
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
    return nfc(a) == nfc(b);
}

}  // namespace quillmere::UnicodeText
