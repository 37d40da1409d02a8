#pragma once

#include "SyncCore/Engine/LocalOutcome.hpp"
#include "SyncCore/Engine/RemoteOutcome.hpp"

#include <exception>
#include <optional>
#include <variant>

namespace quillmere {

// What a full pass did for one item: its remote run, then its local run, each an
// outcome or the error it failed with. Errors are never null.
struct ItemSyncResult {
    std::variant<RemoteOutcome, std::exception_ptr> remote;
    // Absent when the remote run failed: the local run is then not attempted.
    std::optional<std::variant<LocalOutcome, std::exception_ptr>> local;

    std::optional<RemoteOutcome> remoteOutcome() const;
    std::optional<LocalOutcome> localOutcome() const;
    // The remote run's error, else the local run's, else null: a local error is
    // never reported over a failed remote run.
    std::exception_ptr error() const;
};

}  // namespace quillmere
