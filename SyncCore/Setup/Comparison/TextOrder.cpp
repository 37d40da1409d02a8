#include "SyncCore/Setup/Comparison/TextOrder.hpp"

#include "Platform/UnicodeText.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quillmere::TextOrder {

std::string lowercased(std::string_view text) {
    if (UnicodeText::isASCII(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

int compare(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar-value order.
    if (UnicodeText::isASCII(a) && UnicodeText::isASCII(b)) return a.compare(b);
    return UnicodeText::nfc(a).compare(UnicodeText::nfc(b));
}

}  // namespace quillmere::TextOrder
