// Feeds arbitrary bytes to the property-list reader. Whatever it accepts must
// be writable in the binary form and read back as the same bytes.
#include "Platform/PropertyList.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto value = quillmere::PropertyList::parse(bytes);
    if (!value) return 0;
    // Nothing read may be refused on writing: it would be lost on the next save.
    const std::string written = value->binaryData();
    const auto reread = quillmere::PropertyList::parse(written);
    if (!reread || reread->binaryData() != written) std::abort();
    return 0;
}
