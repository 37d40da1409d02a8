/*
 * Defines the errors that sync modules throw, as one type whose case tells them apart and whose
 * strings are stored by position.
 */
#pragma once

#include "Platform/Error.hpp"

namespace quillmere {

enum class ModuleErrorCase { malformedPayload, corruptState, stateIO, unsupportedPlatform };

class ModuleError final : public ErrorCase<ModuleErrorCase> {
public:
    using Case = ModuleErrorCase;

    static ModuleError malformedPayload(std::string item, std::string reason);
    static ModuleError corruptState(std::string path);
    static ModuleError stateIO(std::string path, std::string underlying);
    static ModuleError unsupportedPlatform();

    // Slots are shared between cases: slot 0 is the item of malformedPayload but the path of
    // corruptState and stateIO. Check the case before choosing an accessor.
    const std::string& item() const { return string(0); }
    const std::string& reason() const { return string(1); }
    const std::string& path() const { return string(0); }
    const std::string& underlying() const { return string(1); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
