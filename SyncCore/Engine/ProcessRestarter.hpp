#pragma once

#include <string>
#include <vector>

namespace quillmere {

// Ends the named system processes after an apply so that macOS starts them again
// with the new settings. Best effort: never fails its caller.
class ProcessRestarter {
public:
    virtual ~ProcessRestarter() = default;
    virtual void restart(const std::vector<std::string>& processNames) = 0;
};

}  // namespace quillmere
