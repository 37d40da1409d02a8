// Feeds arbitrary bytes to the property-list reader. Whatever it accepts must
// be writable in the binary form and read back as the same value, and, unless
// the XML form refuses it, written as XML and read back as the same value too.
#include "Platform/PropertyList.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using quillmere::PropertyList;

enum class Form { binary, xml };

// Equality that also holds for a NaN read back as the same NaN. Through the
// XML form, what that form can't keep is left aside: a NaN's bits, a date's
// fraction of a second (it reads back as the whole second at or before it) and
// a UID (written as the dictionary archivers use for it).
bool same(const PropertyList& written, const PropertyList& read, Form form) {
    if (form == Form::xml && written.kind() == PropertyList::Kind::UID) {
        return read == PropertyList::dictionary({{"CF$UID", PropertyList::integer(std::int64_t(*written.uidValue()))}});
    }
    if (written.kind() != read.kind()) return false;
    switch (written.kind()) {
    case PropertyList::Kind::Real: {
        const double a = *written.realValue();
        const double b = *read.realValue();
        if (form == Form::xml) return a == b || (std::isnan(a) && std::isnan(b));
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }
    case PropertyList::Kind::Date: {
        if (form == Form::binary) return written == read;
        const auto second = std::chrono::floor<std::chrono::seconds>(PropertyList::toDate(*written.dateValue()));
        return *read.dateValue() == PropertyList::fromDate(second);
    }
    case PropertyList::Kind::Array: {
        const auto& x = *written.arrayValue();
        const auto& y = *read.arrayValue();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i], form)) return false;
        }
        return true;
    }
    case PropertyList::Kind::Dictionary: {
        const auto& x = *written.dictionaryValue();
        const auto& y = *read.dictionaryValue();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->first != j->first || !same(i->second, j->second, form)) return false;
        }
        return true;
    }
    default: return written == read;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto value = PropertyList::parse(bytes);
    if (!value) return 0;
    // Nothing read may be refused on writing: it would be lost on the next save.
    const auto reread = PropertyList::parse(value->binaryData());
    if (!reread || !same(*value, *reread, Form::binary)) std::abort();
    // Text XML can't carry, and dates beyond its four-digit years, are refused
    // up front; anything else it writes must read back.
    std::string xml;
    try {
        xml = value->xmlData();
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const auto fromXML = PropertyList::parse(xml);
    if (!fromXML || !same(*value, *fromXML, Form::xml)) std::abort();
    return 0;
}
