/*
 * Brings chosen settings of one area from another Mac's inventory onto this one. apply() first
 * sorts the requested paths by format support, then merges the remote values into a fresh capture,
 * hands the module a snapshot of that, restarts the processes it names and captures again. Success
 * is judged from this second capture; the module's own report of skipped settings only supplies
 * reasons and a link. The applier's members stay unchanged during a call, so everything learnt
 * travels in the Result.
 */
#include "SyncCore/Setup/Install/SettingsApplier.hpp"

#include "Platform/Seconds.hpp"
#include "SyncCore/Desktop/SettingNoteProviding.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "SyncCore/Setup/Comparison/FormatGuard.hpp"
#include "SyncCore/Setup/SettingsDiff.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <algorithm>

namespace quillmere {

namespace {

// Makes the keys of Result::reasons: {"a", "b"} gives "a/b", and an empty path gives an empty key.
std::string joined(const std::vector<std::string>& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += '/';
        text += path[i];
    }
    return text;
}

}  // namespace

SettingsApplier::SettingsApplier(const SyncModuleList& modules, std::shared_ptr<ProcessRestarter> restarter,
                                 MachineID machine, double settle, int macOSMajor, std::function<Date()> now,
                                 std::shared_ptr<Scheduler> scheduler, std::stop_token stop)
    : restarter_(std::move(restarter)), machine_(std::move(machine)), settle_(settle), macOSMajor_(macOSMajor),
      now_(std::move(now)), scheduler_(std::move(scheduler)), stop_(std::move(stop)) {
    // When two modules share an item ID, the later one in the list replaces the earlier.
    for (const auto& module : modules) modules_.insert_or_assign(module->itemID(), module);
}

SettingsApplier::Result SettingsApplier::apply(const std::string& item, const std::vector<Path>& paths,
                                               const MachineInventory& from) const {
    const auto found = modules_.find(item);
    if (found == modules_.end()) throw SetupError::settingsMalformed(item, "no such settings area on this Mac");
    SyncModule& module = *found->second;

    std::vector<Path> supported;
    std::vector<Path> heldBack;
    for (const Path& path : paths) {
        (FormatGuard::isSupported(item, path, macOSMajor_) ? supported : heldBack).push_back(path);
    }
    Result result;
    result.item = item;
    result.requiresLogout = module.requiresLogout();
    for (const Path& path : heldBack) result.reasons[joined(path)] = FormatGuard::unsupportedNote;
    // Ends before the payload is read or the module captures anything, so a request with only
    // held-back paths, or none, changes nothing.
    if (supported.empty()) {
        result.notApplied = heldBack;
        return result;
    }

    std::optional<JSONValue> remote;
    try {
        remote = from.settingsPayload(item);
    } catch (const SetupError&) {
        // Keeps a SetupError as it was thrown; only other exceptions are reworded as
        // settingsMalformed.
        throw;
    } catch (const std::exception& e) {
        throw SetupError::settingsMalformed(item, e.what());
    }
    if (!remote) throw SetupError::settingsMalformed(item, from.machineName + " didn't report these settings");

    // Captured just before the merge, so the settings that weren't asked for go back in with their
    // current local values.
    const JSONValue before = module.capture();
    const JSONValue merged = SettingsDiff::merge(before, *remote, supported);
    const Snapshot snapshot = Snapshot::make(item, merged, VersionVector{}, now_(), machine_);

    std::vector<SkippedSetting> skipped;
    try {
        module.apply(snapshot);
    } catch (const SystemSettingsError& e) {
        // Skipped settings don't end the call: others may have been written, so the restart and
        // the read-back still have to follow.
        skipped = e.skipped();
    }

    result.restarted = module.restartTargets();
    // Only processes that were ended have anything to settle.
    if (!result.restarted.empty() && restarter_->restart(result.restarted) && settle_ > 0) {
        scheduler_->sleepFor(millisecondsFromSeconds(settle_, "settle"), stop_);
    }

    JSONValue after;
    try {
        after = module.capture();
    } catch (const std::exception& e) {
        // The writes and restarts have happened; the caller must not read this
        // as "nothing changed".
        throw SetupError::settingsMalformed(
            item, std::string("the settings may have been written but were not verified, because reading them back "
                              "failed: ") +
                      e.what());
    }

    std::vector<Path> failed;
    for (const Path& path : supported) {
        // A path reported as skipped still counts as applied if this Mac already holds the remote
        // value.
        if (!SettingsDiff::sameSetting(SettingsDiff::value(path, after), SettingsDiff::value(path, *remote))) {
            failed.push_back(path);
        }
    }
    for (const SkippedSetting& setting : skipped) result.reasons[joined(setting.path)] = setting.reason;
    if (auto* provider = dynamic_cast<SettingNoteProviding*>(&module)) {
        for (const Path& path : failed) {
            // The module's reason for this very write takes precedence over a general note.
            if (result.reasons.contains(joined(path))) continue;
            std::optional<std::string> note;
            try {
                note = provider->note(path, SettingsDiff::value(path, *remote));
            } catch (const std::exception&) {
                // No note, then.
            }
            if (note) result.reasons[joined(path)] = *note;
        }
    }

    for (const Path& path : supported) {
        if (std::find(failed.begin(), failed.end(), path) == failed.end()) result.applied.push_back(path);
    }
    result.notApplied = failed;
    result.notApplied.insert(result.notApplied.end(), heldBack.begin(), heldBack.end());
    // The result has room for one link, so the first skipped setting that carries one supplies it.
    for (const SkippedSetting& setting : skipped) {
        if (setting.settingsURL) {
            result.settingsURL = setting.settingsURL;
            break;
        }
    }
    return result;
}

}  // namespace quillmere
