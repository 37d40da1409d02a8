#pragma once

#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <mutex>
#include <vector>

namespace quillmere {

// Runs nothing: keeps every script it is given, oldest first, and answers each
// call with the same reply. Safe to call from several threads.
class RecordingPrivilegedRunner final : public PrivilegedRunner {
public:
    explicit RecordingPrivilegedRunner(CommandResult reply);

    CommandResult runAsRoot(const std::string& script, const std::string& reason) override;
    std::vector<std::string> scripts() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
    const CommandResult reply_;
};

}  // namespace quillmere
