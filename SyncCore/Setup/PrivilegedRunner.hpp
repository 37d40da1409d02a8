#pragma once

#include "SyncCore/Setup/CommandRunner.hpp"

#include <string>

namespace quillmere {

// Runs one shell script as root behind one administrator prompt. The reason is
// the sentence the prompt shows. A failing script comes back as a non-zero
// status; only a prompt the user dismissed, or a runner that cannot start, throws.
class PrivilegedRunner {
public:
    virtual ~PrivilegedRunner() = default;
    virtual CommandResult runAsRoot(const std::string& script, const std::string& reason) = 0;
};

}  // namespace quillmere
