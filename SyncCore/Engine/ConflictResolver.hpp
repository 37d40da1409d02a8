#pragma once

#include "SyncCore/Model/Conflict.hpp"
#include "SyncCore/Model/Snapshot.hpp"

namespace quillmere::ConflictResolver {

// Last writer wins. Of two copies written at the same instant, the writer whose
// identifier sorts higher wins, so every Mac settles the tie alike; equal times
// and equal writers keep the local side.
Conflict::Side autoResolve(const Snapshot& local, const Snapshot& remote);

}  // namespace quillmere::ConflictResolver
