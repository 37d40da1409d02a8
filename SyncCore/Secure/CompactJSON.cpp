#include "SyncCore/Secure/CompactJSON.hpp"

#include "Platform/Crypto.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"

namespace quillmere::CompactJSON {

std::string encode(const JSONValue& value) {
    std::string canonical = CanonicalJSON::encode(value);
    // "/" appears in JSON text only inside strings, so every one is escaped.
    std::string out;
    out.reserve(canonical.size() + 8);
    for (const char c : canonical) {
        if (c == '/') {
            out += "\\/";
        } else {
            out += c;
        }
    }
    Crypto::wipe(canonical);  // key files pass through here
    return out;
}

}  // namespace quillmere::CompactJSON
