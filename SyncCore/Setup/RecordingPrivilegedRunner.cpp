/*
 * Stores each script under a lock and answers with the fixed reply, dropping the reason; scripts()
 * returns a copy, so later calls don't change it.
 */
#include "SyncCore/Setup/RecordingPrivilegedRunner.hpp"

namespace quillmere {

RecordingPrivilegedRunner::RecordingPrivilegedRunner(CommandResult reply) : reply_(std::move(reply)) {}

CommandResult RecordingPrivilegedRunner::runAsRoot(const std::string& script, const std::string&) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(script);
    return reply_;
}

std::vector<std::string> RecordingPrivilegedRunner::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

}  // namespace quillmere
