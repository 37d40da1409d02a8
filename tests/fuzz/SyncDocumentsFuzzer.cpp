// Feeds arbitrary bytes to the canonical JSON reader and the snapshot, item-state
// and conflict readers. Whatever they accept must be written in a form they
// read back as the same value. The same bytes go to the reader of documents
// from outside: it reads whatever the canonical reader reads as the same
// value, and what it reads stays within what the canonical reader takes.
#include "Platform/Error.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/OutsideJSON.hpp"
#include "SyncCore/Model/Conflict.hpp"
#include "SyncCore/Model/ItemState.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

namespace {

using namespace quillmere;

template <typename Document>
void roundTrip(const JSONValue& value) {
    std::optional<Document> document;
    try {
        document.emplace(Document::fromJSON(value));
    } catch (const Error&) {
        return;
    }
    const std::string written = CanonicalJSON::encode(document->jsonValue());
    // Refusing what we wrote ourselves would break the item for good.
    const Document reread = Document::fromJSON(CanonicalJSON::decode(written));
    if (CanonicalJSON::encode(reread.jsonValue()) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<JSONValue> outside;
    try {
        outside = OutsideJSON::decode(bytes);
    } catch (const Error&) {
    }
    if (outside) {
        if (CanonicalJSON::nestingDepth(*outside) > CanonicalJSON::maximumDepth) std::abort();
        // Its strings are UTF-8 and its nesting within the limit, so its
        // canonical text reads back (non-finite numbers become null there).
        (void)CanonicalJSON::decode(CanonicalJSON::encode(*outside));
    }
    JSONValue value;
    try {
        value = CanonicalJSON::decode(bytes);
    } catch (const Error&) {
        return 0;
    }
    if (!outside || !(*outside == value)) std::abort();
    const std::string canonical = CanonicalJSON::encode(value);
    if (CanonicalJSON::encode(CanonicalJSON::decode(canonical)) != canonical) std::abort();
    roundTrip<Snapshot>(value);
    roundTrip<ItemState>(value);
    roundTrip<Conflict>(value);
    return 0;
}
