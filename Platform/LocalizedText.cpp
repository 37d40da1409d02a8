#include "Platform/LocalizedText.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>

namespace quillmere::LocalizedText {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// One collator per thread: opening one is costly, and a collator is only
// documented as safe for use from one thread at a time.
const icu::Collator& listCollator() {
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C/POSIX locale's collation orders by code, upper case first, which is
        // no ordering for people; without a real locale the root collation serves.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) throw std::runtime_error("ICU collator is unavailable");
        // Secondary strength: letters and accents count, case does not.
        c->setStrength(icu::Collator::SECONDARY);
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) throw std::runtime_error("ICU collator refused numeric ordering");
        return c;
    }();
    return *collator;
}

}  // namespace

std::string uppercased(std::string_view text) {
    icu::UnicodeString s = fromUTF8(text);
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

int standardCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = listCollator().compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a < b ? -1 : (b < a ? 1 : 0);
    return static_cast<int>(result);
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view search) {
    if (search.empty()) return true;
    if (text.empty()) return false;
    // A collator of its own: the search changes its state while it runs.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> copy(listCollator().clone());
    auto* collator = dynamic_cast<icu::RuleBasedCollator*>(copy.get());
    if (collator == nullptr) throw std::runtime_error("ICU collator is not rule-based");
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_OFF, status);
    const icu::UnicodeString pattern = fromUTF8(search);
    const icu::UnicodeString target = fromUTF8(text);
    icu::StringSearch searcher(pattern, target, collator, nullptr, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU string search is unavailable");
    const int32_t found = searcher.first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

std::string region(const std::string& localeName) {
    const icu::Locale locale(localeName.c_str());
    return locale.getCountry();
}

}  // namespace quillmere::LocalizedText
