/*
 * Compiles a UTF-8 pattern into an ICU regular expression once and tests whole texts against it.
 * The constructor either leaves a usable compiled pattern or throws, so matchesWhole uses it
 * without a check.
 */
#include "Platform/UnicodePattern.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillmere {

struct UnicodePattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

UnicodePattern::UnicodePattern(std::string_view pattern) : compiled_(std::make_unique<Compiled>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    compiled_->pattern.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size()))), 0,
        parseError, status));
    if (U_FAILURE(status) || !compiled_->pattern) throw std::invalid_argument(u_errorName(status));
}

// Defaulted here because Compiled is complete only in this file, and unique_ptr needs the full
// type to delete it.
UnicodePattern::~UnicodePattern() = default;
UnicodePattern::UnicodePattern(UnicodePattern&&) noexcept = default;
UnicodePattern& UnicodePattern::operator=(UnicodePattern&&) noexcept = default;

bool UnicodePattern::matchesWhole(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    // Declared before the matcher because the matcher refers to this string and must be destroyed
    // first.
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // A matcher holds the position of one search: each call makes its own.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(unicode, status));
    if (U_FAILURE(status) || !matcher) return false;
    // matches() needs the match to span the input: the pattern "a" fails on "ab".
    const bool whole = matcher->matches(status);
    return U_SUCCESS(status) && whole;
}

}  // namespace quillmere
