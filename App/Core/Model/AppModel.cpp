/*
 * Builds the application model, keeps its peer list, activity log and pairing codes current, and
 * runs start-up. Construction makes the fixed parts, and `make` then adds the callbacks that need
 * a weak reference to the finished model. `start` chains its steps through callbacks: server on
 * the pool, then discovery or the virtual Mac, then automatic sync, then the code ticker, install
 * watchers and first comparison. Results land in observed fields on the main thread, and much of
 * what happens also goes through `log`, which writes the activity file.
 */
#include "App/Core/Model/AppModelWork.hpp"

#include "App/Core/Discovery/PeerAddress.hpp"
#include "App/Core/Model/PeerErrorText.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Secure/SecurePeerClient.hpp"
#include "SyncCore/Setup/Comparison/TextOrder.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <algorithm>
#include <utility>

namespace quillmere {

// Works in two steps because `weakSelf` gives a usable reference only once a shared_ptr owns the
// model. In the constructor the forwarder and the peer listener would capture an empty weak
// pointer and do nothing later.
std::shared_ptr<AppModel> AppModel::make(Environment environment) {
    auto model = std::make_shared<AppModel>(Private{}, std::move(environment));
    // Automatic sync's lines reach the log from the start; start-up sets the
    // same forwarder again.
    model->autoSync_->log = model->logForwarder();
    // A Mac can pair with this one at any time through the peer server (or the
    // store can change under another action): the paired Macs follow the store
    // wherever the change was made, on the main thread.
    model->peersListening_ = model->services_->pairing()->listenForPeerChanges(
        [main = model->main_, weak = model->weakSelf()] {
            // The store may call from another thread, so the reload is posted rather than run
            // here. The listener holds the executor strongly but the model weakly, so a post that
            // arrives after the model has gone does nothing.
            main->post([weak] {
                if (auto self = weak.lock()) self->reloadPeers();
            });
        });
    return model;
}

std::function<void(ActivityEntry::Kind, const std::string&)> AppModel::logForwarder() {
    return [weak = weakSelf()](ActivityEntry::Kind kind, const std::string& text) {
        if (auto self = weak.lock()) self->log(kind, text);
    };
}

// `environment.services` is copied, not moved, because the body still passes it to automatic sync.
// The `scheduler_` fallback reads `services_`, so `services_` must stay declared before it in the
// class: members are initialised in declaration order, whatever this list says.
AppModel::AppModel(Private, Environment environment)
    : services_(environment.services),
      main_(std::move(environment.main)),
      pool_(std::move(environment.pool)),
      options_(environment.options),
      virtualMac_(environment.virtualMac),
      makeDiscovery_(std::move(environment.makeDiscovery)),
      scheduler_(environment.scheduler ? std::move(environment.scheduler) : services_->scheduler()) {
    // The fixed parts, in this order: automatic sync, then the jobs (which
    // repair what a quit interrupted), then the first run, then the log.
    autoSync_ = AutoSyncController::make(environment.services, *main_, *pool_, scheduler_);
    // The clock lambda captures its own copy of the executor pointer instead of `this`, so the job
    // centre can read the time without reaching back into the model.
    jobs_ = std::make_unique<JobCenter>(services_->parts().supportDirectory.path,
                                        [main = main_] { return main->now(); }, &services_->parts().logger);
    firstRun_ = std::make_unique<FirstRunModel>(options_, std::move(environment.userDefaults),
                                                &services_->parts().logger, [main = main_] { return main->now(); });
    loadActivity();
}

// Defined here because the header only forward-declares the types behind its unique_ptr members,
// and destroying those needs the complete types.
AppModel::~AppModel() = default;

// ---- activity log ----

std::filesystem::path AppModel::activityFile() const {
    return services_->parts().supportDirectory.path / ActivityStore::fileName;
}

void AppModel::loadActivity() {
    activity = ActivityStore::load(activityFile(), main_->now(), &services_->parts().logger);
}

// Puts the entry first, so trimming at the back drops the oldest one: a full list grows by one and
// loses its last. The whole list is saved on each call, after the field has changed.
void AppModel::log(ActivityEntry::Kind kind, std::string text) {
    ActivityEntry entry = ActivityEntry::make(kind, std::move(text), main_->now());
    activity.mutate([&](std::vector<ActivityEntry>& list) {
        list.insert(list.begin(), std::move(entry));
        if (list.size() > ActivityStore::maximumEntries) list.resize(ActivityStore::maximumEntries);
    });
    ActivityStore::save(activity(), activityFile());
}

// ---- paired and discovered Macs ----

void AppModel::reloadPeers() {
    // The stable sort keeps Macs with equal names in the store's order, so rows don't swap between
    // reloads.
    std::vector<PeerRecord> list = services_->pairing()->peers();
    std::stable_sort(list.begin(), list.end(), [](const PeerRecord& a, const PeerRecord& b) {
        return TextOrder::compare(a.name, b.name) < 0;
    });
    // Set before the selection, so whoever reacts to a new `selectedPeerID` finds that Mac in the
    // list. With A, B and C paired and B selected, forgetting B moves the selection to A, while
    // forgetting C leaves it on B.
    peers = list;
    const auto& current = selectedPeerID();
    if (current && std::any_of(list.begin(), list.end(),
                               [&](const PeerRecord& p) { return p.machineID == *current; })) {
        return;
    }
    if (list.empty()) {
        selectedPeerID = std::nullopt;
    } else {
        selectedPeerID = list.front().machineID;
    }
}

// Falls back to the first Mac when the selected ID is absent from the list, so a result is empty
// only when no Mac is paired.
std::optional<PeerRecord> AppModel::selectedPeer() const {
    const auto& list = peers();
    if (list.empty()) return std::nullopt;
    if (const auto& id = selectedPeerID()) {
        for (const auto& peer : list) {
            if (peer.machineID == *id) return peer;
        }
    }
    return list.front();
}

void AppModel::updateDiscovered(std::vector<DiscoveredMac> list) {
    const MachineID& me = services_->parts().machineID;
    // Discovery can report this Mac itself, so its own entry is dropped. Entries without a machine
    // ID stay, since they can't be told apart from other Macs.
    std::erase_if(list, [&](const DiscoveredMac& mac) { return mac.machineID && *mac.machineID == me; });
    discovered = list;
    for (const auto& mac : list) {
        if (!mac.machineID) continue;
        // Fetched again on each pass because `reloadPeers` below replaces the list, which would
        // leave an earlier iterator dangling.
        const auto& paired = peers();
        auto it = std::find_if(paired.begin(), paired.end(),
                               [&](const PeerRecord& p) { return p.machineID == *mac.machineID; });
        if (it == paired.end() || (it->host == mac.host && it->port == mac.port)) continue;
        // Copied out so that the log line doesn't depend on an iterator into the peer list once
        // the address update has run.
        const std::string name = it->name;
        services_->updateAddress(*mac.machineID, mac.host, mac.port);
        log(ActivityEntry::Kind::info, name + " is now at " + mac.host);
        // Reloads at once instead of waiting for the posted store listener, so the next entry in
        // this loop is compared with the stored address.
        reloadPeers();
    }
}

std::string AppModel::summary() const {
    const auto peer = selectedPeer();
    if (!peer) return "Not paired with another Mac yet";
    if (const auto& r = report()) {
        // Each missing app, missing tool and changed setting counts as one, and missing Homebrew
        // as one more: 2 apps, 1 tool, no Homebrew and a settings item with 3 changes give 7. A
        // report is checked before `isRefreshing`, so the previous result stays on show during a
        // new comparison.
        std::size_t n = r->missingApps.size() + r->missingTools.size() + (r->homebrewMissing ? 1 : 0);
        for (const auto& item : r->settings) n += item.changes.size();
        if (n > 0) return std::to_string(n) + " differences from " + peer->name;
        return "Matches " + peer->name;
    }
    if (isRefreshing()) return "Comparing with " + peer->name + "\u2026";
    return "Not compared yet";
}

std::vector<std::string> AppModel::addressesToReachHere() const {
    // The strong pointer is held for the whole call because `parts` is a reference into the
    // services.
    const auto services = services_.lock();
    const auto& parts = services->parts();
    return PeerAddress::toReachHere(parts.interfaceAddresses(), parts.loopbackOnly, services->announcedPort());
}

// ---- start-up ----

void AppModel::start(Done done) {
    // A repeated call reports done straight away, even if the first start is still under way. The
    // flag is set before any work is queued, so the server isn't started twice.
    if (started_()) {
        if (done) done();
        return;
    }
    started_ = true;
    log(ActivityEntry::Kind::info, "Quillmere started on " + services_->parts().machineName);
    if (const auto& damage = services_->keyStoreDamage()) log(ActivityEntry::Kind::failure, *damage);

    auto services = services_;
    // The work captures the services handle and not the model, since it runs on the pool. The
    // continuation may use `this` because `background` runs it only while the model lives.
    background([services] { return services->startServer(); },
               [this, done = std::move(done)](Outcome<std::uint16_t> outcome) mutable {
                   // Discovery is made first so that the sharing line can say
                   // whether other Macs can find this one by itself.
                   std::shared_ptr<Bonjour> discovery;
                   if (!virtualMac_ && makeDiscovery_) discovery = makeDiscovery_(services_->parts().machineID);
                   if (!virtualMac_) {
                       discoveryAvailable = discovery && discovery->available();
                       if (discovery) {
                           discovery->watchAvailability([weak = weakSelf()](bool available) {
                               if (auto self = weak.lock()) self->discoveryAvailable = available;
                           });
                       }
                   }
                   if (outcome.ok()) {
                       const std::string port = std::to_string(outcome.value());
                       serverStatus = "Listening on port " + port;
                       log(ActivityEntry::Kind::info,
                           discoveryAvailable()
                               ? "Sharing this Mac's setup on the local network (port " + port + ")"
                               : "Sharing this Mac's setup on port " + port +
                                     " with local-network discovery off; other Macs pair with it by address");
                   } else {
                       const std::string error = PeerErrorText::description(outcome.error());
                       serverStatus = "Not sharing: " + error;
                       log(ActivityEntry::Kind::failure, "Couldn't start sharing this Mac: " + error);
                   }
                   // Passes `done` along to `refresh`, so the caller of `start` hears back only
                   // after the first comparison. The paired Macs are reloaded first because the
                   // later steps work with them.
                   auto afterDiscovery = [this, done = std::move(done)]() mutable {
                       reloadPeers();
                       autoSync_->log = logForwarder();
                       autoSync_->restart([this, done = std::move(done)]() mutable {
                           pairingCodeLoop();
                           resumeStoreWatchers();
                           refresh(std::move(done));
                       });
                   };
                   if (virtualMac_) {
                       // Each way out of `startVirtualMac` calls its `done`, so start-up carries
                       // on even when the virtual Mac fails to serve or pair.
                       startVirtualMac(virtualMac_, std::move(afterDiscovery));
                       return;
                   }
                   if (discovery) {
                       discovery->start(services_->parts().machineName, services_->announcedPort(),
                                        [weak = weakSelf()](const std::vector<DiscoveredMac>& list) {
                                            if (auto self = weak.lock()) self->updateDiscovered(list);
                                        });
                       // Hands the model the reference that would otherwise end with this
                       // callback.
                       bonjour_ = std::move(discovery);
                   }
                   afterDiscovery();
               });
}

void AppModel::pairingCodeLoop() {
    // Reads once straight away, otherwise the placeholder would stay up until the first tick 15
    // seconds later.
    readPairingCodes();
    // The timer belongs to the model and holds it weakly, so the ticker runs
    // as long as the model does and never keeps it alive on its own.
    codeTicker_ = std::make_unique<Timer>(main_->repeatEvery(codeTick, [weak = weakSelf()] {
        if (auto self = weak.lock()) self->readPairingCodes();
    }));
}

void AppModel::readPairingCodes() {
    // One time serves both reads. Each has its own try block, so a failure on the virtual Mac puts
    // the placeholder in its field only and this Mac's code is still read.
    const Date now = main_->now();
    if (virtualMac_) {
        try {
            virtualCode = virtualMac_->pairing()->currentCode(now);
        } catch (...) {
            virtualCode = std::string(codePlaceholder);
        }
    }
    try {
        pairingCode = services_->pairing()->currentCode(now);
    } catch (...) {
        pairingCode = std::string(codePlaceholder);
    }
}

void AppModel::startVirtualMac(ServicesHandle<AppServices> virtualMac, Done done) {
    auto failed = [this](const std::exception_ptr& error) {
        log(ActivityEntry::Kind::failure, "UI test Mac failed to start: " + PeerErrorText::description(error));
    };
    background([virtualMac] { return virtualMac->startServer(); },
               [this, virtualMac, failed, done = std::move(done)](Outcome<std::uint16_t> started) mutable {
                   if (!started.ok()) {
                       failed(started.error());
                       if (done) done();
                       return;
                   }
                   const std::uint16_t port = started.value();
                   const auto& theirs = virtualMac->parts();
                   discovered = std::vector<DiscoveredMac>{
                       DiscoveredMac{theirs.machineName, "127.0.0.1", port, theirs.machineID}};
                   // Captures by reference, which holds only because it is called within this
                   // callback and never stored or passed to the pool.
                   auto readCode = [&] {
                       try {
                           return virtualMac->pairing()->currentCode(main_->now());
                       } catch (...) {
                           return std::string(codePlaceholder);
                       }
                   };
                   virtualCode = readCode();
                   // Without the paired option the virtual Mac ends up discovered but unpaired,
                   // ready to be paired by hand.
                   if (!options_.uitestPaired) {
                       if (done) done();
                       return;
                   }
                   const std::string code = readCode();
                   auto keys = services_->peerKeys();
                   if (!keys) {
                       failed(std::make_exception_ptr(SetupError::unknownPeer("this Mac")));
                       if (done) done();
                       return;
                   }
                   const auto& mine = services_->parts();
                   const PeerIdentity me{mine.machineID, mine.machineName, services_->announcedPort(), 1};
                   auto services = services_;
                   auto main = main_;
                   auto scheduler = scheduler_;
                   // Captures copies of all the pairing needs, so the client is built and used on
                   // the pool without touching the model's fields.
                   background(
                       [services, keys, main, scheduler, port, code, me] {
                           SecurePeerClient client(keys, 15.0, [main] { return main->now(); }, scheduler);
                           return client.pair("127.0.0.1", port, code, me, *services->pairing());
                       },
                       [this, failed, done = std::move(done)](Outcome<PeerRecord> paired) mutable {
                           // The returned record isn't used: the list is read again from the
                           // store, which `pair` was given to work with, so sorting and selection
                           // follow the usual path.
                           if (paired.ok()) {
                               reloadPeers();
                           } else {
                               failed(paired.error());
                           }
                           if (done) done();
                       });
               });
}

}  // namespace quillmere
