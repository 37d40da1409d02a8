#pragma once

#include "SyncCore/Model/Conflict.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <string>

// Field-by-field text of the documents that outcomes carry, for debug lines and
// the activity log.
namespace quillmere::OutcomeText {

std::string snapshot(const Snapshot& snapshot);
std::string conflict(const Conflict& conflict);

}  // namespace quillmere::OutcomeText
