/*
 * Follows installs that the user finishes outside the app, and opens the places they come from. A
 * watcher scans for the app, pauses and scans again until the app turns up, its job stops waiting
 * or the limit on looks is reached. Watchers are found by number at each step, because one can be
 * erased while a scan or a pause is under way. Web addresses go through one function that refuses
 * unsuitable ones and logs the outcome only when it is known.
 */
#include "App/Core/Model/AppModelWork.hpp"

#include "App/Core/Model/PeerErrorText.hpp"
#include "Platform/HTTPFetch.hpp"
#include "SyncCore/Setup/Install/AddressOpener.hpp"
#include "SyncCore/Setup/Inventory/AppAliases.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <algorithm>
#include <utility>

namespace quillmere {

void AppModel::watchForOfficialSourceInstall(const UUID& job, const std::string& bundleID, const std::string& name) {
    // Raised before use, so each watcher gets a number of its own, and a late callback can't find
    // a newer watcher under an old number.
    const std::uint64_t id = ++nextWatcher_;
    // The aliases let the app count as arrived under another bundle ID that AppAliases treats as
    // equivalent.
    watchers_.emplace(id, std::make_unique<Watcher>(Watcher{job, AppAliases::equivalents(bundleID), name, 0, {}}));
    // A task of its own: the first look comes right after the caller returns.
    main_->post([weak = weakSelf(), id] {
        if (auto self = weak.lock()) self->watchLook(id);
    });
}

// Does one look: checks that the job still waits, scans in the background, then either finishes
// the job or sets the timer for the next look.
void AppModel::watchLook(std::uint64_t id) {
    auto found = watchers_.find(id);
    if (found == watchers_.end()) return;
    Watcher& watcher = *found->second;
    const auto& list = jobs().jobs();
    const auto job = std::find_if(list.begin(), list.end(), [&](const SyncJob& j) { return j.id == watcher.job; });
    if (job == list.end() || job->state != SyncJob::State::waiting) {
        watchers_.erase(found);  // cleared, or ended some other way
        return;
    }
    // Counted before the scan, so a scan that fails uses up a look as well.
    ++watcher.looks;
    auto services = services_;
    background([services, aliases = watcher.aliases] { return services->installedApp(aliases); },
               [this, id](Outcome<std::optional<AppRecord>> looked) {
                   // Looked up again because the entry may have been erased during the scan; the
                   // reference from before the scan must not be used here.
                   auto found = watchers_.find(id);
                   if (found == watchers_.end()) return;
                   Watcher& watcher = *found->second;
                   // A scan that fails is treated like one that found nothing, and the watcher
                   // tries again after the pause.
                   std::optional<AppRecord> app = looked.ok() ? looked.value() : std::nullopt;
                   if (app) {
                       const auto& list = jobs().jobs();
                       const auto job = std::find_if(list.begin(), list.end(),
                                                     [&](const SyncJob& j) { return j.id == watcher.job; });
                       // The job may have been cleared while the scan ran.
                       if (job == list.end() || job->state != SyncJob::State::waiting) {
                           watchers_.erase(found);
                           return;
                       }
                       // Worked out before finish is called, while the job found in the list is
                       // still the waiting one.
                       const bool fromStore = job->officialSource &&
                                              job->officialSource->kind == SyncJob::OfficialSource::Kind::appStore;
                       const std::string suffix = fromStore ? " from the App Store" : "";
                       // The job ID and name are copied first, because erasing the entry destroys
                       // the watcher they belong to.
                       const UUID jobID = watcher.job;
                       const std::string name = watcher.name;
                       watchers_.erase(found);
                       // For an app called Foo at version 2.1 that came from the App Store, the
                       // detail reads "Installed from the App Store (Foo 2.1)".
                       jobs().finish(jobID, SyncJob::State::done,
                                     "Installed" + suffix + " (" + app->name + " " + app->version + ")", std::nullopt);
                       log(ActivityEntry::Kind::success, name + " arrived" + suffix);
                       // Compares again, so the app that has arrived can leave the list of missing
                       // ones.
                       refresh();
                       return;
                   }
                   // The watcher owns its timer. The callback holds only a weak reference and the
                   // number, and does nothing if either no longer leads anywhere.
                   watcher.pause = main_->runAfter(watchInterval, [weak = weakSelf(), id] {
                       auto self = weak.lock();
                       if (!self) return;
                       auto again = self->watchers_.find(id);
                       if (again == self->watchers_.end()) return;
                       // With a limit of three, the third scan is the last: the timer after it
                       // sees looks at 3 and stops.
                       if (again->second->looks >= maxWatchLooks) {
                           // The job stays waiting until the next launch. The
                           // watcher (and this timer) goes once the firing is over.
                           self->main_->post([weak = self->weakSelf(), id] {
                               if (auto model = weak.lock()) model->watchers_.erase(id);
                           });
                           return;
                       }
                       self->watchLook(id);
                   });
               });
}

// Starts a new watcher, with its looks back at zero, for each waiting job that has an official
// source. Developer sites and web searches are included, not only the App Store.
void AppModel::resumeStoreWatchers() {
    for (const auto& job : jobs().waitingJobs()) {
        if (!job.officialSource) continue;
        watchForOfficialSourceInstall(job.id, job.officialSource->bundleID, job.officialSource->name);
    }
}

std::string AppModel::googleSearchURL(std::string_view query) {
    std::string url(searchEngine);
    url += "?q=";
    // Encoded so that characters such as & and # stay part of the query instead of ending it.
    url += HTTPFetch::percentEncode(query);
    return url;
}

namespace {

// Addresses come from the other Mac or a catalogue: only web and App Store
// addresses go to the system's opener, and one that would not is said so
// rather than claimed as opened.
std::optional<std::string> refusal(const std::string& address) {
    // An empty result means that the address may be opened. Otherwise the text is ready to follow
    // the caller's failure sentence.
    if (AddressOpener::isOpenable(address)) return std::nullopt;
    return SetupError::io(address, "only web, App Store and System Settings addresses are opened").description();
}

}  // namespace

void AppModel::openInAppStore(const std::string& bundleID, const std::string& name, Done done) {
    auto services = services_;
    background([services, bundleID, name] { services->openInAppStore(bundleID, name); },
               [this, name, done = std::move(done)](Outcome<Unit> opened) mutable {
                   if (opened.ok()) {
                       log(ActivityEntry::Kind::info, "Opened " + name + " in the App Store");
                   } else {
                       log(ActivityEntry::Kind::failure, "Couldn't open " + name + " in the App Store: " +
                                                             PeerErrorText::description(opened.error()));
                   }
                   if (done) done();
               });
}

// Takes both log sentences from the caller and writes one of them once the outcome is known. A
// refused address calls done before this returns; otherwise done comes later, from the main
// thread.
void AppModel::openAddress(const std::string& address, std::string opened, std::string failed, Done done) {
    if (auto refused = refusal(address)) {
        log(ActivityEntry::Kind::failure, failed + ": " + *refused);
        if (done) done();
        return;
    }
    // Opened is said only once the opener has taken the address: an opener
    // that is missing or fails is a failure, not a success.
    services_->openURL(address, [main = main_, weak = weakSelf(), opened = std::move(opened),
                                 failed = std::move(failed), done = std::move(done)](std::exception_ptr error) mutable {
        // The outcome is passed to the main thread before the model is touched. If the model is
        // gone by then, nothing is logged and done isn't called.
        main->post([weak, error, opened = std::move(opened), failed = std::move(failed),
                    done = std::move(done)] {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                self->log(ActivityEntry::Kind::failure, failed + ": " + PeerErrorText::description(error));
            } else {
                self->log(ActivityEntry::Kind::info, opened);
            }
            if (done) done();
        });
    });
}

void AppModel::openDeveloperSite(const std::string& url, const std::string& name, Done done) {
    openAddress(url, "Opened " + name + "'s developer site", "Couldn't open " + name + "'s developer site",
                std::move(done));
}

// Takes the plain query. An address that was already built belongs in openAddress, as it would be
// encoded a second time here.
void AppModel::openWebSearch(const std::string& query, const std::string& name, Done done) {
    openAddress(googleSearchURL(query), "Opened a web search for " + name,
                "Couldn't open a web search for " + name, std::move(done));
}

void AppModel::openOfficialSource(const SyncJob::OfficialSource& source, Done done) {
    using Kind = SyncJob::OfficialSource::Kind;
    // Handled before the address check, because an App Store source has no address and would
    // otherwise open nothing.
    if (source.kind == Kind::appStore) {
        openInAppStore(source.bundleID, source.name, std::move(done));
        return;
    }
    // Without an address there is nothing to open, but done still runs so the caller isn't left
    // waiting.
    if (!source.url) {
        if (done) done();
        return;
    }
    const std::string what = source.kind == Kind::developerSite ? "developer site" : "web search";
    openAddress(*source.url, "Opened " + source.name + "'s " + what, "Couldn't open " + source.name + "'s " + what,
                std::move(done));
}

}  // namespace quillmere
