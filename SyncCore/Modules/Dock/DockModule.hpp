#pragma once

#include "Platform/Logger.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Modules/Dock/DockQuillmere.hpp"
#include "SyncCore/Modules/InventoryCapturing.hpp"
#include "SyncCore/Preferences/AppResolver.hpp"
#include "SyncCore/Preferences/PreferencesStore.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The settings area "dock": the Dock's domain with its plain settings and its two
// tile lists. Apps missing on this Mac are left out of the Dock but carried in
// the module's DockQuillmere, so the payload this Mac publishes keeps them and
// the user's other Macs don't lose them. Copies of a module share that store.
class DockModule final : public DescribedModule, public InventoryCapturing {
public:
    static constexpr std::string_view kindID = "dock";
    static constexpr std::string_view domain = "com.apple.dock";
    static constexpr std::string_view loggerLabel = "velmora.module.dock";

    // `stateFile` is where carried tiles persist ("modules/dock.json" of the
    // support folder); without one they live in memory only.
    DockModule(std::shared_ptr<PreferencesStore> store, std::shared_ptr<const AppResolver> resolver, std::string home,
               std::optional<std::filesystem::path> stateFile, Logger logger);

    // Worked out at each call: the module is made at every launch, its
    // watcher only starts with a sync.
    std::vector<FileURL> watchPaths() const override;

    // The Dock as captured, with the carried tiles put back at their positions.
    JSONValue capture() override;
    // Writes only what the payload holds; throws ModuleError::malformedPayload
    // for a payload that is not an object, before anything is read or written.
    void apply(const Snapshot& snapshot) override;
    // The Dock as it really is on this Mac: no carried tiles.
    JSONValue captureForInventory() override;

    const std::shared_ptr<DockQuillmere>& quillmere() const { return quillmere_; }
    const Logger& logger() const { return logger_; }

private:
    JSONValue captureDomain() const;

    std::shared_ptr<PreferencesStore> store_;
    std::shared_ptr<const AppResolver> resolver_;
    std::string home_;
    std::shared_ptr<DockQuillmere> quillmere_;
    Logger logger_;
};

}  // namespace quillmere
