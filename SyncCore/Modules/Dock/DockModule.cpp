/*
 * Syncs the Dock's defaults domain through DockNormaliser and keeps a separate list of tiles for
 * apps this Mac lacks. Capture reads the domain and puts those tiles back in; apply works out the
 * new values, replaces the carried list, then writes and synchronizes the domain. The inventory
 * capture goes around the carried list.
 */
#include "SyncCore/Modules/Dock/DockModule.hpp"

#include "SyncCore/Modules/Dock/DockNormaliser.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Preferences/PreferencesDomain.hpp"

namespace quillmere {

DockModule::DockModule(std::shared_ptr<PreferencesStore> store, std::shared_ptr<const AppResolver> resolver,
                       std::string home, std::optional<std::filesystem::path> stateFile, Logger logger)
    : DescribedModule(
          {.id = std::string(kindID), .displayName = "Dock", .pollInterval = 10.0, .restartTargets = {"Dock"}}),
      store_(std::move(store)), resolver_(std::move(resolver)), home_(std::move(home)),
      quillmere_(std::make_shared<DockQuillmere>(std::move(stateFile))), logger_(std::move(logger)) {}

std::vector<FileURL> DockModule::watchPaths() const {
    return {PreferencesDomain::plistURL(domain, home_)};
}

JSONValue DockModule::captureDomain() const {
    return DockNormaliser::capture(store_->read(std::string(domain)), home_);
}

// This can do more than read: reinsert drops a carried tile, and saves the shorter list, once its
// app appears in the Dock.
JSONValue DockModule::capture() { return quillmere_->reinsert(captureDomain()); }

JSONValue DockModule::captureForInventory() { return captureDomain(); }

void DockModule::apply(const Snapshot& snapshot) {
    // The normaliser returns an empty result for such a payload, and replacing the carried tiles
    // with that would clear them.
    if (!snapshot.payload.objectValue()) {
        throw ModuleError::malformedPayload(std::string(kindID), "payload is not an object");
    }
    const std::string name(domain);
    const PreferenceValues current = store_->read(name);
    DockNormaliser::ApplyResult result = DockNormaliser::apply(snapshot.payload, current, *resolver_, home_);

    if (const std::vector<std::string> skipped = result.skipped(); !skipped.empty()) {
        std::string list;
        for (const std::string& bundleID : skipped) {
            if (!list.empty()) list += ", ";
            list += bundleID;
        }
        logger_.warning("Skipped Dock apps not installed on this Mac: " + list);
    }

    // Carried tiles change before the Dock does; if the Dock can't be written,
    // the former tiles go back so the store never claims an apply that didn't happen.
    const std::vector<CarriedTile> previous = quillmere_->tiles();
    // This stands outside the try because a failed save needs no rollback: replace saves before it
    // changes its list, and the Dock has not been written yet.
    quillmere_->replace(std::move(result.unresolved));
    try {
        store_->write(name, result.values);
        store_->synchronize(name);
    } catch (...) {
        try {
            quillmere_->replace(previous);
        } catch (...) {
            // The write's error is the one worth reporting.
        }
        throw;
    }
}

}  // namespace quillmere
