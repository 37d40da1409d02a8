#include "SyncCore/Setup/Comparison/TextOrder.hpp"

#include "Platform/UnicodeText.hpp"

namespace quillmere::TextOrder {

int compare(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar-value order.
    if (UnicodeText::isASCII(a) && UnicodeText::isASCII(b)) return a.compare(b);
    return UnicodeText::nfc(a).compare(UnicodeText::nfc(b));
}

}  // namespace quillmere::TextOrder
