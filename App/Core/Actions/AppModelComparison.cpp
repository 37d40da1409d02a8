/*
 * Keeps the comparison between this Mac and the selected peer up to date, and adds or drops the
 * peers themselves. A refresh is a chain of background steps: capture the local inventory, fetch
 * the peer's, compare the two, then trim the user's ticks to what the new report still lists. The
 * work functions capture the services object and copies of data, while the functions that receive
 * their outcome write the model's state. Pairing ends in a refresh, so the new peer has to be
 * selected before that refresh starts.
 */
#include "App/Core/Model/AppModelWork.hpp"

#include "App/Core/Model/PeerErrorText.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Secure/SecurePeerClient.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <utility>

namespace quillmere {

// Calls done once on each path, whether or not a comparison came about. The callback carries no
// result, so a caller that needs one has to read the model's state.
void AppModel::refresh(Done done) {
    if (isRefreshing()) {
        if (done) done();  // the running comparison is not waited for
        return;
    }
    // Stays true across all the background steps. Each way out has to clear it, or later calls
    // would all return at the guard above.
    isRefreshing = true;
    lastError = std::nullopt;

    auto services = services_;
    background([services] { return services->localInventory(true); },
               [this, services, done = std::move(done)](Outcome<MachineInventory> captured) mutable {
                   if (!captured.ok()) {
                       // A capture turns its problems into warnings; nothing
                       // reaches here short of a broken services object.
                       isRefreshing = false;
                       if (done) done();
                       return;
                   }
                   MachineInventory mine = captured.value();
                   local = mine;
                   const auto peer = selectedPeer();  // read after the capture, as the user may have switched
                   if (!peer) {
                       // With no peer selected, the results of an earlier one must not stay beside
                       // the fresh local inventory.
                       remote = std::nullopt;
                       report = std::nullopt;
                       // Cleared before done runs, so a callback that calls refresh again starts a
                       // new comparison instead of being turned away.
                       isRefreshing = false;
                       if (done) done();
                       return;
                   }
                   // The peer is captured by value: the later steps keep naming the machine that
                   // was asked, even if the selection changes during the fetch.
                   background(
                       [services, peer = *peer] { return services->fetchInventory(peer); },
                       [this, services, peer = *peer, mine = std::move(mine),
                        done = std::move(done)](Outcome<MachineInventory> fetched) mutable {
                           if (!fetched.ok()) {
                               // Membership of onlinePeers follows the last fetch: a failure takes
                               // the machine ID out, and an inventory that arrives puts it in.
                               onlinePeers.mutate([&](std::set<MachineID>& set) { set.erase(peer.machineID); });
                               const std::string sentence = PeerErrorText::message(fetched.error(), peer.name);
                               lastError = sentence;
                               log(ActivityEntry::Kind::failure, sentence);
                               isRefreshing = false;
                               if (done) done();
                               return;
                           }
                           MachineInventory theirs = fetched.value();
                           onlinePeers.mutate([&](std::set<MachineID>& set) { set.insert(peer.machineID); });
                           // Stored before theirs is moved into the comparison step, since the
                           // variable can't be relied on after the move.
                           remote = theirs;
                           background(
                               [services, mine = std::move(mine), theirs = std::move(theirs)] {
                                   return services->compare(mine, theirs);
                               },
                               [this, done = std::move(done)](Outcome<SetupReport> compared) mutable {
                                   if (compared.ok()) {
                                       report = compared.value();
                                       pruneSelections(compared.value());
                                   }
                                   isRefreshing = false;
                                   if (done) done();
                               });
                       });
               });
}

// Narrows each set of ticks to what the new report still offers, and never ticks anything new.
// With apps {a, b} ticked and {b, c} missing, only b stays ticked.
void AppModel::pruneSelections(const SetupReport& newReport) {
    std::set<std::string> missing;
    for (const auto& app : newReport.missingApps) missing.insert(app.app.bundleID);
    std::set<std::string> apps;
    for (const auto& id : selectedApps()) {
        if (missing.contains(id)) apps.insert(id);
    }
    selectedApps = apps;

    // Gives each missing app that has no entry yet the first plan it offers. An existing entry is
    // left alone, so a choice the user made survives a refresh; an app without plans gets no
    // entry.
    auto plans = appPlan();
    bool added = false;
    for (const auto& app : newReport.missingApps) {
        if (app.plans.empty() || plans.contains(app.app.bundleID)) continue;
        plans.emplace(app.app.bundleID, app.plans.front());
        added = true;
    }
    // Written back only when an entry was added, so an unchanged map causes no assignment.
    if (added) appPlan = plans;

    std::set<std::string> toolIDs;
    for (const auto& tool : newReport.missingTools) toolIDs.insert(tool.id());
    std::set<std::string> tools;
    for (const auto& id : selectedTools()) {
        if (toolIDs.contains(id)) tools.insert(id);
    }
    selectedTools = tools;

    // Ticks are kept per change, not per settings item, so the IDs are gathered from the changes
    // inside each item.
    std::set<std::string> changeIDs;
    for (const auto& item : newReport.settings) {
        for (const auto& change : item.changes) changeIDs.insert(change.id());
    }
    std::set<std::string> settings;
    for (const auto& id : selectedSettings()) {
        if (changeIDs.contains(id)) settings.insert(id);
    }
    selectedSettings = settings;
}

void AppModel::pair(std::string host, std::uint16_t port, std::string_view typedCode, std::function<void(bool)> done) {
    pair(std::move(host), port, PairingCode::parse(typedCode), std::move(done));
}

// Reports through done whether pairing worked. It may do so before returning, when there are no
// peer keys, so callers must set up their own state first.
void AppModel::pair(std::string host, std::uint16_t port, std::optional<PairingCode::Code> code,
                    std::function<void(bool)> done) {
    // Shared by the early exit and the background outcome. The host stands in for the peer's name,
    // which isn't known until pairing succeeds.
    auto failed = [this](const std::string& host, const std::exception_ptr& error, std::function<void(bool)>& done) {
        log(ActivityEntry::Kind::failure, "Pairing with " + host + " failed: " + PeerErrorText::description(error));
        lastError = PeerErrorText::message(error, host);
        if (done) done(false);
    };
    auto keys = services_->peerKeys();
    if (!keys) {
        failed(host, std::make_exception_ptr(SetupError::unknownPeer("this Mac")), done);
        return;
    }
    const auto& parts = services_->parts();
    // Put together before the background step starts, so the work function uses a copy and doesn't
    // read the model.
    const PeerIdentity me{parts.machineID, parts.machineName, services_->announcedPort(), 1};
    auto services = services_;
    auto main = main_;
    auto scheduler = scheduler_;
    background(
        [services, keys, main, scheduler, host, port, code = std::move(code), me] {
            SecurePeerClient client(keys, 15.0, [main] { return main->now(); }, scheduler, services->ownServer());
            // The code is unwrapped inside the work function, so an error raised there comes back
            // through the same outcome as a connection failure.
            return client.pair(host, port, SecurePeerClient::requireCode(code), me, *services->pairing());
        },
        [this, failed, host, done = std::move(done)](Outcome<PeerRecord> paired) mutable {
            if (!paired.ok()) {
                failed(host, paired.error(), done);
                return;
            }
            const PeerRecord record = paired.value();
            log(ActivityEntry::Kind::success, "Paired with " + record.name);
            reloadPeers();
            // Has to follow reloadPeers and precede refresh: refresh asks selectedPeer for the
            // machine to compare with.
            selectedPeerID = record.machineID;
            refresh([done = std::move(done)] {
                // True means the pairing worked. The comparison after it may still have failed.
                if (done) done(true);
            });
        });
}

void AppModel::forget(const PeerRecord& peer) {
    try {
        services_->pairing()->removePeer(peer.machineID);
    } catch (...) {
        // The store has dropped the Mac from memory already; the file catches
        // up with the next save that succeeds.
    }
    // Outside the try block, so the key is removed even when saving the store failed.
    if (auto keys = services_->peerKeys()) keys->remove(peer.machineID);
    log(ActivityEntry::Kind::info, "Forgot " + peer.name);
    reloadPeers();
    // With no peers left, the remote inventory and the report describe nothing that can still be
    // compared.
    if (peers().empty()) {
        remote = std::nullopt;
        report = std::nullopt;
    }
}

}  // namespace quillmere
