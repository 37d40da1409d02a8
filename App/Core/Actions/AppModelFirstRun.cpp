/*
 * Drives the first-run flow on top of the ordinary pairing, install and settings actions, with its
 * progress kept in FirstRunModel. Bringing things over runs apps, then tools, then settings, each
 * started from the callback of the one before.
 */
#include "App/Core/Model/AppModelWork.hpp"

#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Setup/Comparison/DefaultSelection.hpp"

#include <utility>

namespace quillmere {

void AppModel::firstRunPair(std::string host, std::uint16_t port, std::string_view typedCode, Done done) {
    firstRunPair(std::move(host), port, PairingCode::parse(typedCode), std::move(done));
}

void AppModel::firstRunPair(std::string host, std::uint16_t port, std::optional<PairingCode::Code> code, Done done) {
    FirstRunModel& run = firstRun();
    // A missing code fails here without contacting the host, and clears lastError so that no older
    // message remains.
    if (!code || run.isPairing()) {
        if (!run.isPairing()) lastError = std::nullopt;
        run.pairingFailed = true;
        if (done) done();
        return;
    }
    // Set before calling pair, which can run its callback before it returns.
    run.isPairing = true;
    run.pairingFailed = false;
    lastError = std::nullopt;
    pair(std::move(host), port, *code, [this, done = std::move(done)](bool ok) {
        FirstRunModel& run = firstRun();
        run.isPairing = false;
        if (ok) {
            run.pairedThisSession = true;
        } else {
            run.pairingFailed = true;
        }
        if (done) done();
    });
}

void AppModel::bringItOver(Done done) {
    FirstRunModel& run = firstRun();
    if (!report() || run.isBringingItOver()) {
        if (done) done();
        return;
    }
    run.isBringingItOver = true;
    // The stages report failures to their jobs and the log, not through the callback, so a failed
    // app doesn't stop the tools or settings.
    installSelectedApps([this, done = std::move(done)]() mutable {
        auto settings = [this, done = std::move(done)]() mutable {
            applySelectedSettings([this, done = std::move(done)] {
                FirstRunModel& run = firstRun();
                run.isBringingItOver = false;
                section = SidebarSection::progress;
                run.skip();
                if (done) done();
            });
        };
        // Read only now because a finished app batch ends in a refresh, which captures the local
        // inventory again.
        if (local() && local()->tools.homebrew) {
            installSelectedTools(std::move(settings));
        } else {
            log(ActivityEntry::Kind::info, "Skipped terminal tools: Homebrew isn't installed on this Mac yet.");
            settings();
        }
    });
}

void AppModel::seedSelections(const SetupReport& seeded) {
    FirstRunModel& run = firstRun();
    // Defaults are seeded once. Later reports must not overwrite what the user has ticked or
    // cleared since.
    if (run.selectionsSeeded()) return;
    run.selectionsSeeded = true;
    selectedApps = DefaultSelection::apps(seeded);
    selectedTools = DefaultSelection::tools(seeded);
    selectedSettings = DefaultSelection::settings(seeded);
}

}  // namespace quillmere
