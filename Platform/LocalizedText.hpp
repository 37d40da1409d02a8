#pragma once

#include <string>
#include <string_view>

// Text operations whose rules come from Unicode and the user's locale (ICU).
namespace quillmere::LocalizedText {

// Full Unicode upper-casing, independent of the locale (one character may
// become several, as "ß" becomes "SS"). Ill-formed UTF-8 becomes U+FFFD.
std::string uppercased(std::string_view text);

// The ordering of names in lists, as file names are ordered: case-insensitive,
// runs of digits compared by their value, otherwise by the current locale's
// collation. Negative, zero or positive, as a three-way comparison.
int standardCompare(std::string_view a, std::string_view b);

// Whether `text` contains `search` as people of the current locale read it:
// letter case does not count, accents do. An empty `search` is in every text.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view search);

// The region (country) code of a locale name such as "en_GB" or "pt-BR", as
// ICU reads it; "" when the name gives none.
std::string region(const std::string& localeName);

}  // namespace quillmere::LocalizedText
