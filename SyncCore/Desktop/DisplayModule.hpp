#pragma once

#include "SyncCore/Desktop/DisplayBackend.hpp"
#include "SyncCore/Desktop/SettingNoteProviding.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quillmere {

// The size and refresh rate of each connected display. A size travels as steps
// from the display's default size on its ladder of scaled sizes, so a Mac with
// another panel reproduces the choice ("two steps towards more space") rather
// than a pixel count it may not have. Displays are named by role.
class DisplayModule final : public DescribedModule, public SettingNoteProviding {
public:
    static constexpr const char* moduleID = "display";
    static constexpr const char* sizeKey = "displaySize";
    static constexpr const char* refreshKey = "displayRefreshRate";

    explicit DisplayModule(std::shared_ptr<DisplayBackend> backend);

    JSONValue capture() override;
    // Throws ModuleError::malformedPayload before any mode changes; a backend
    // failure stops the remaining changes, earlier ones stay made.
    void apply(const Snapshot& snapshot) override;

    std::optional<std::string> note(const std::vector<std::string>& path,
                                    const std::optional<JSONValue>& remote) override;

    // The role object capture writes for a display.
    static JSONObject settings(const DisplayInfo& display);
    // The mode that brings the display to the role object's size and rate;
    // nothing when the display has no ladder or nothing fits. Throws
    // ModuleError::malformedPayload for a member of the wrong kind.
    static std::optional<DisplayModeInfo> targetMode(const JSONObject& settings, const DisplayInfo& display);
    // "59.94 Hz", "60 Hz".
    static std::string hertz(double rate);

    const std::shared_ptr<DisplayBackend>& backend() const { return backend_; }

private:
    std::shared_ptr<DisplayBackend> backend_;
};

}  // namespace quillmere
