#pragma once

#include "SyncCore/Modules/System/RootSettingsModule.hpp"
#include "SyncCore/Modules/System/SystemSettingsLinks.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quillmere {

// Remote login, screen sharing, file sharing, remote Apple events and Remote
// Management with its options: read as the user, switched as root.
class SharingModule final : public RootSettingsModule {
public:
    static constexpr std::string_view settingsURL = SystemSettingsLinks::sharing;

    // `userName` is the account Remote Management is opened to when this Mac
    // switches it on; by default the account this program runs as.
    SharingModule(std::shared_ptr<CommandRunner> runner, std::shared_ptr<PrivilegedRunner> privileged,
                  std::string appName, std::optional<std::string> userName = std::nullopt);

    JSONValue capture() override;
    // Throws SystemSettingsError::notApplied listing what macOS refused.
    void apply(const Snapshot& snapshot) override;

private:
    std::optional<std::string> userName_;  // nothing: the account this program runs as
};

}  // namespace quillmere
