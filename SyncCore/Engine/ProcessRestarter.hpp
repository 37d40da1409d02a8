#pragma once

#include <string>
#include <vector>

namespace quillmere {

// Ends the named system processes after an apply so that macOS starts them again
// with the new settings. Best effort: never fails its caller.
class ProcessRestarter {
public:
    virtual ~ProcessRestarter() = default;
    // True when at least one of the named processes was ended and is now
    // starting again: only then is there anything for the caller to let
    // settle before it reads the settings back. False when none was (none of
    // them runs, or the system has no such processes).
    virtual bool restart(const std::vector<std::string>& processNames) = 0;
};

}  // namespace quillmere
