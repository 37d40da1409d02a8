// Feeds arbitrary bytes to the property-list reader. Whatever it accepts must
// be writable in the binary form and read back as the same value.
#include "Platform/PropertyList.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using quillmere::PropertyList;

// Equality that also holds for a NaN read back as the same NaN.
bool same(const PropertyList& a, const PropertyList& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case PropertyList::Kind::Real:
        return std::bit_cast<std::uint64_t>(*a.realValue()) == std::bit_cast<std::uint64_t>(*b.realValue());
    case PropertyList::Kind::Array: {
        const auto& x = *a.arrayValue();
        const auto& y = *b.arrayValue();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i])) return false;
        }
        return true;
    }
    case PropertyList::Kind::Dictionary: {
        const auto& x = *a.dictionaryValue();
        const auto& y = *b.dictionaryValue();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->first != j->first || !same(i->second, j->second)) return false;
        }
        return true;
    }
    default: return a == b;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto value = PropertyList::parse(bytes);
    if (!value) return 0;
    // Nothing read may be refused on writing: it would be lost on the next save.
    const auto reread = PropertyList::parse(value->binaryData());
    if (!reread || !same(*reread, *value)) std::abort();
    return 0;
}
