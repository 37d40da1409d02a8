#pragma once

#include "Platform/Channel.hpp"
#include "SyncCore/Watchers/DirectoryChange.hpp"

namespace quillmere {

// Tells which watched files of a folder changed, by content.
class DirectoryWatcher {
public:
    virtual ~DirectoryWatcher() = default;

    // Starts a new, independent watch whose baseline is the folder as it is
    // now. The stream ends when the watch cannot start; dropping it stops the
    // watch and releases what it holds. The watcher object itself may be
    // released as soon as this returns.
    virtual Channel<DirectoryChange> events() = 0;
};

}  // namespace quillmere
