/*
 * Builds each module error from its case, its strings and a readable message. The order of the
 * strings is a contract with the accessors in the header, which read them by position.
 */
#include "SyncCore/Modules/ModuleError.hpp"

namespace quillmere {

ModuleError ModuleError::malformedPayload(std::string item, std::string reason) {
    // The message is composed first because the next statement moves both strings away, after
    // which their contents can't be relied on.
    std::string d = "Malformed payload for item '" + item + "': " + reason;
    return ModuleError(Case::malformedPayload, {std::move(item), std::move(reason)}, std::move(d));
}

ModuleError ModuleError::corruptState(std::string path) {
    std::string d = "Module state file at " + path + " is corrupt; delete it to reset";
    return ModuleError(Case::corruptState, {std::move(path)}, std::move(d));
}

ModuleError ModuleError::stateIO(std::string path, std::string underlying) {
    std::string d = "Could not read or write module state at " + path + ": " + underlying;
    return ModuleError(Case::stateIO, {std::move(path), std::move(underlying)}, std::move(d));
}

ModuleError ModuleError::unsupportedPlatform() {
    return ModuleError(Case::unsupportedPlatform, {}, "The default sync modules require macOS");
}

}  // namespace quillmere
