#include "SyncCore/Engine/ConflictResolver.hpp"

namespace quillmere::ConflictResolver {

Conflict::Side autoResolve(const Snapshot& local, const Snapshot& remote) {
    if (local.writtenAt != remote.writtenAt) {
        return remote.writtenAt > local.writtenAt ? Conflict::Side::remote : Conflict::Side::local;
    }
    // std::string orders by unsigned bytes, which for UTF-8 is code-point order.
    return local.writtenBy.rawValue < remote.writtenBy.rawValue ? Conflict::Side::remote : Conflict::Side::local;
}

}  // namespace quillmere::ConflictResolver
