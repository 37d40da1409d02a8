/*
 * Installs the ticked apps and Homebrew tools and applies the ticked settings, recording each
 * piece of work as a job, in the log and, for apps, in a progress row. Apps and settings run one
 * at a time: a shared batch holds the queue, and each completion advances its index and starts the
 * next entry. Tools go to Homebrew together as one job. Each of the three holds its own busy flag
 * until the closing refresh calls back, so a second run of the same sort can't start in between.
 */
#include "App/Core/Model/AppModelWork.hpp"

#include "App/Core/Model/PeerErrorText.hpp"
#include "App/Core/Jobs/PlanText.hpp"
#include "SyncCore/Setup/Install/HomebrewInstaller.hpp"
#include "SyncCore/Setup/Install/SettingsApplier.hpp"

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {

const std::string skipText =
    "Skipped: this needs Homebrew, which isn't installed on this Mac yet. Install it on the Terminal Tools page, "
    "then try again.";

// Tells whether a line break starts at the given byte, and if so sets length to the bytes it takes
// up; length is left alone otherwise. The position must be inside the text. Bytes are compared as
// unsigned char because a plain char may be signed, and then 0xC2 would never match.
bool isLineBreak(std::string_view text, std::size_t at, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\n' || c == '\v' || c == '\f') {
        length = 1;
        return true;
    }
    if (c == '\r') {
        // A carriage return and line feed count as one break of two bytes, so no empty line
        // appears between them.
        length = (at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
        return true;
    }
    // U+0085 (C2 85), U+2028 (E2 80 A8), U+2029 (E2 80 A9).
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
        length = 2;
        return true;
    }
    if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
        length = 3;
        return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

}  // namespace

// Finds the last line that isn't empty. For "a\r\nb\n", the break at 1 stores "a" and moves start
// to 3, the break at 4 stores "b" and moves start to 5, and nothing is left after it, so the
// result is "b". Text made only of breaks comes back unchanged.
std::string AppModel::lastLine(std::string_view text) {
    std::string_view last;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        if (isLineBreak(text, i, length)) {
            // Two breaks in a row leave i equal to start, so a blank line doesn't replace the last
            // real one.
            if (i > start) last = text.substr(start, i - start);
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the final break counts as a line too, as output often arrives before its line
    // end.
    if (start < text.size()) last = text.substr(start);
    if (last.empty()) return std::string(text);
    return std::string(last);
}

std::function<void(std::string_view)> AppModel::homebrewOutput(const UUID& job) {
    // Called on the runner's reading thread: nothing here touches the model
    // until the chunk has crossed to the main thread.
    return [weak = weakSelf(), main = main_, job](std::string_view text) {
        // The view is copied into a string because the posted function runs later, when the
        // runner's buffer may have been reused.
        main->post([weak, job, chunk = std::string(text)] {
            auto self = weak.lock();
            if (!self) return;
            // The log grows by the whole chunk, while the job's progress text comes from the
            // newest chunk alone.
            self->toolsLog = self->toolsLog() + chunk;
            self->jobs().progress(job, std::nullopt, lastLine(chunk));
        });
    };
}

// ---- apps ----

struct AppModel::AppBatch {
    // The apps and jobs lists run in parallel: next indexes both, so an entry in one needs its
    // partner at the same place in the other.
    std::vector<MissingApp> apps;
    std::vector<UUID> jobs;
    PeerRecord peer;
    // Read once when the batch starts and used for each app in it.
    bool hasHomebrew = false;
    std::size_t next = 0;
    Done done;
};

// Queues the ticked apps that the current report still lists as missing. With none ticked the
// batch is empty, and installNext goes straight to its closing step.
void AppModel::installSelectedApps(Done done) {
    const auto peer = selectedPeer();
    if (!report() || !peer || isInstallingApps()) {
        if (done) done();
        return;
    }
    isInstallingApps = true;
    auto batch = std::make_shared<AppBatch>();
    batch->peer = *peer;
    batch->done = std::move(done);
    std::vector<std::string> titles;
    for (const auto& app : report()->missingApps) {
        if (!selectedApps().contains(app.app.bundleID)) continue;
        // The app and its title are added together, which keeps the job list in step with the
        // apps.
        batch->apps.push_back(app);
        titles.push_back(app.app.name);
    }
    batch->jobs = jobs().enqueue(SyncJob::Kind::app, titles);
    lastAppResults = std::vector<std::string>{};
    batch->hasHomebrew = local() && local()->tools.homebrew.has_value();
    installNext(std::move(batch));
}

void AppModel::installNext(std::shared_ptr<AppBatch> batch) {
    // The end of the queue. All the batch's apps lose their ticks, including those that failed or
    // were skipped, so trying again means ticking them again.
    if (batch->next == batch->apps.size()) {
        selectedApps.mutate([&](std::set<std::string>& ticked) {
            for (const auto& app : batch->apps) ticked.erase(app.app.bundleID);
        });
        // The busy flag is cleared from the refresh callback, before the caller's own, so that
        // callback may start another batch.
        refresh([this, batch] {
            isInstallingApps = false;
            if (batch->done) batch->done();
        });
        return;
    }
    const MissingApp app = batch->apps[batch->next];
    const UUID job = batch->jobs[batch->next];
    const std::string& bid = app.app.bundleID;

    // The plan is read when the app's turn comes: the user may pick another meanwhile.
    const auto chosen = appPlan().find(bid);
    // The user's choice comes first, then the first plan offered. An app with neither falls back
    // to the App Store.
    const InstallPlan preferred = chosen != appPlan().end() ? chosen->second
                                  : !app.plans.empty()      ? app.plans.front()
                                                            : InstallPlan::appStore();
    // Turns the preferred plan into one that can run with or without Homebrew. An empty result is
    // handled as a skip, not as a failure.
    const auto plan = InstallPlan::runnable(preferred, app.plans, batch->hasHomebrew);
    if (!plan) {
        appProgress.mutate([&](auto& rows) { rows.insert_or_assign(bid, RowProgress::done(skipText)); });
        // Attention rather than failed: the user can put this right by installing Homebrew and
        // trying again.
        jobs().finish(job, SyncJob::State::attention, skipText, std::nullopt);
        log(ActivityEntry::Kind::info, app.app.name + ": skipped, Homebrew isn't installed on this Mac yet");
        lastAppResults.mutate([&](auto& lines) { lines.push_back(app.app.name + ": " + skipText); });
        // A skipped app never reaches install, so the index has to be advanced here or the batch
        // would stay on it.
        ++batch->next;
        installNext(std::move(batch));
        return;
    }
    // The callback carries no result, so the outcome is read back from the app's progress row. An
    // app handed over to the user has a done row as well, so its result line holds the "Waiting
    // for you" text.
    install(app, *plan, batch->peer, job, [this, batch, name = app.app.name, bid]() mutable {
        const auto& rows = appProgress();
        if (auto row = rows.find(bid); row != rows.end()) {
            if (row->second.kind == RowProgress::Kind::done) {
                lastAppResults.mutate([&](auto& lines) { lines.push_back(name + ": " + row->second.text); });
            } else if (row->second.kind == RowProgress::Kind::failed) {
                lastAppResults.mutate(
                    [&](auto& lines) { lines.push_back(name + ": failed \u2014 " + row->second.text); });
            }
        }
        ++batch->next;
        installNext(std::move(batch));
    });
}

// Carries out one plan for one app, and calls done when the batch may go on, which isn't always
// when the app is installed. Plans that need the user end at once with a waiting job; only a
// Homebrew cask is installed from here.
void AppModel::install(const MissingApp& app, const InstallPlan& plan, const PeerRecord& peer, const UUID& job,
                       Done done) {
    // Copied because the callbacks below outlive this call, and the app reference may not.
    const std::string name = app.app.name;
    const std::string bid = app.app.bundleID;
    auto setRow = [&](RowProgress row) {
        appProgress.mutate([&](auto& rows) { rows.insert_or_assign(bid, std::move(row)); });
    };
    setRow(RowProgress::working(std::nullopt, "Starting\u2026"));
    jobs().start(job, PlanText::title(plan, peer.name));

    auto handOver = [&](std::string rowText, std::string detail, SyncJob::OfficialSource source) {
        setRow(RowProgress::done(std::move(rowText)));
        // The job has to be waiting for the watcher to keep it: watchLook drops its entry when the
        // job is in another state.
        jobs().wait(job, std::move(detail), std::move(source));
        watchForOfficialSourceInstall(job, bid, name);
        // Called straight away, so one app that waits for the user doesn't hold up the rest of the
        // batch.
        if (done) done();
    };

    switch (plan.kind()) {
        case InstallPlan::Kind::developerSite:
            handOver("Waiting for you \u2014 use Get from the developer",
                     "Press Get from the developer, install it, then this ticks itself off when " + name + " arrives.",
                     SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::developerSite, bid, name, plan.payload()});
            return;
        case InstallPlan::Kind::webSearch:
            // The full search address is stored with the job, so openOfficialSource can later open
            // it without building it again.
            handOver("Waiting for you \u2014 use Search the web",
                     "Press Search the web, install it, then this ticks itself off when " + name + " arrives.",
                     SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::webSearch, bid, name,
                                             googleSearchURL(plan.payload())});
            return;
        case InstallPlan::Kind::appStore:
            // The App Store source carries no address; it is opened by bundle ID and name.
            handOver("Waiting for you \u2014 use Open in App Store",
                     "Press Open in App Store, then Get. This ticks itself off when " + name + " arrives.",
                     SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::appStore, bid, name, std::nullopt});
            return;
        case InstallPlan::Kind::copyFromPeer:
            setRow(RowProgress::failed("Not available in this edition"));
            jobs().finish(job, SyncJob::State::failed, "Not available in this edition", std::nullopt);
            log(ActivityEntry::Kind::failure, name + ": copy-from-peer isn't available in this edition");
            if (done) done();
            return;
        // The one case that leaves the switch. The code below can therefore take the payload to be
        // a cask token.
        case InstallPlan::Kind::homebrewCask:
            break;
    }

    const std::string token = plan.payload();
    log(ActivityEntry::Kind::info, "Installing " + name + " with Homebrew (cask " + token + ")\u2026");
    setRow(RowProgress::working(std::nullopt, "brew install --cask " + token));
    auto services = services_;
    background(
        [services, entry = HomebrewInstaller::caskEntry(token), output = homebrewOutput(job)] {
            services->installTools({entry}, output);
        },
        [this, job, name, bid, done = std::move(done)](Outcome<Unit> installed) mutable {
            // Built again instead of reusing setRow, which refers to locals of install that are
            // gone by the time this runs.
            auto set = [&](RowProgress row) {
                appProgress.mutate([&](auto& rows) { rows.insert_or_assign(bid, std::move(row)); });
            };
            if (installed.ok()) {
                set(RowProgress::done("Installed"));
                jobs().finish(job, SyncJob::State::done, "Installed with Homebrew", std::nullopt);
                log(ActivityEntry::Kind::success, "Installed " + name + " with Homebrew");
            } else {
                const std::string error = PeerErrorText::description(installed.error());
                set(RowProgress::failed(error));
                jobs().finish(job, SyncJob::State::failed, error, std::nullopt);
                log(ActivityEntry::Kind::failure, name + ": " + error);
            }
            if (done) done();
        });
}

// ---- Homebrew and terminal tools ----

void AppModel::installHomebrew(Done done) {
    const auto ids = jobs().enqueue(SyncJob::Kind::homebrew, {"Install Homebrew"});
    const UUID job = ids.front();
    jobs().start(job, "Opening Terminal\u2026");
    auto services = services_;
    background([services] { services->bootstrapHomebrew(); },
               [this, job, done = std::move(done)](Outcome<Unit> opened) mutable {
                   if (opened.ok()) {
                       jobs().finish(job, SyncJob::State::attention,
                                     "Finish in Terminal (it asks for your password), then press Check Again",
                                     std::nullopt);
                       log(ActivityEntry::Kind::info,
                           "Opened Terminal to install Homebrew. Follow the prompts there (it asks for your "
                           "password), then press Check Again.");
                   } else {
                       const std::string error = PeerErrorText::description(opened.error());
                       jobs().finish(job, SyncJob::State::failed, error, std::nullopt);
                       log(ActivityEntry::Kind::failure, "Couldn't start the Homebrew installer: " + error);
                   }
                   if (done) done();
               });
}

void AppModel::installSelectedTools(Done done) {
    if (!report() || isInstallingTools()) {
        if (done) done();
        return;
    }
    std::vector<BrewfileEntry> items;
    std::vector<std::string> names;
    for (const auto& tool : report()->missingTools) {
        if (!selectedTools().contains(tool.id())) continue;
        items.push_back(tool);
        names.push_back(tool.name);
    }
    // Checked before the busy flag is set, so that leaving here can't keep the flag raised.
    if (items.empty()) {
        if (done) done();
        return;
    }
    isInstallingTools = true;
    // Each tools run starts with an empty log. A cask install adds to what is already there.
    toolsLog = std::string();
    // All the items share one job, with their names in its title, such as "Homebrew: wget, jq" for
    // two tools.
    const UUID job = jobs().enqueue(SyncJob::Kind::tools, {"Homebrew: " + joined(names, ", ")}).front();
    jobs().start(job, "brew bundle install");
    const std::string count = std::to_string(items.size());
    log(ActivityEntry::Kind::info, "Installing " + count + " Homebrew item(s)\u2026");
    auto services = services_;
    background(
        [services, items, output = homebrewOutput(job)] { services->installTools(items, output); },
        [this, job, count, items, done = std::move(done)](Outcome<Unit> installed) mutable {
            if (installed.ok()) {
                jobs().finish(job, SyncJob::State::done, "Installed " + count + " item(s)", std::nullopt);
                log(ActivityEntry::Kind::success, "Installed " + count + " Homebrew item(s)");
                // Only success clears the ticks here. After a failed run they stay for another
                // try, and the refresh below drops those whose tools are no longer reported
                // missing if its comparison succeeds.
                selectedTools.mutate([&](std::set<std::string>& ticked) {
                    for (const auto& item : items) ticked.erase(item.id());
                });
            } else {
                const std::string error = PeerErrorText::description(installed.error());
                jobs().finish(job, SyncJob::State::failed, error, std::nullopt);
                log(ActivityEntry::Kind::failure, "Homebrew install failed: " + error);
            }
            refresh([this, done = std::move(done)] {
                isInstallingTools = false;
                if (done) done();
            });
        });
}

// ---- settings ----

struct AppModel::SettingsBatch {
    // One settings item with just those of its changes that the user ticked. Each group becomes
    // one job.
    struct Group {
        SettingsItemDiff item;
        std::vector<SettingChange> ticked;
    };
    std::vector<Group> groups;
    std::vector<UUID> jobs;
    // A copy taken at the start, so all groups are applied from the same inventory even if the
    // model's remote changes meanwhile.
    MachineInventory remote;
    std::size_t next = 0;
    Done done;
};

void AppModel::applySelectedSettings(Done done) {
    if (!report() || !remote() || isApplyingSettings()) {
        if (done) done();
        return;
    }
    isApplyingSettings = true;
    auto batch = std::make_shared<SettingsBatch>();
    batch->remote = *remote();
    batch->done = std::move(done);
    std::vector<std::string> titles;
    for (const auto& item : report()->settings) {
        SettingsBatch::Group group{item, {}};
        for (const auto& change : item.changes) {
            if (selectedSettings().contains(change.id())) group.ticked.push_back(change);
        }
        // Items without a ticked change are left out before a title is added, which keeps the
        // groups and jobs lists the same length.
        if (group.ticked.empty()) continue;
        // The title needs the number of ticked changes, so it is made before the group is moved
        // into the batch.
        titles.push_back(item.displayName + ": " + std::to_string(group.ticked.size()) + " setting(s)");
        batch->groups.push_back(std::move(group));
    }
    batch->jobs = jobs().enqueue(SyncJob::Kind::settings, titles);
    applyNext(std::move(batch));
}

void AppModel::applyNext(std::shared_ptr<SettingsBatch> batch) {
    if (batch->next == batch->groups.size()) {
        // Empties the whole selection, whatever the outcome of each group was.
        selectedSettings = std::set<std::string>{};
        refresh([this, batch] {
            isApplyingSettings = false;
            if (batch->done) batch->done();
        });
        return;
    }
    const auto& group = batch->groups[batch->next];
    const UUID job = batch->jobs[batch->next];
    jobs().start(job, group.item.requiresAdmin ? "Waiting for your admin password\u2026" : "Applying\u2026");
    std::vector<SettingsApplier::Path> paths;
    for (const auto& change : group.ticked) paths.push_back(change.path);
    auto services = services_;
    // The work function holds the batch too, which keeps the remote inventory alive while the
    // settings are applied.
    background(
        [services, item = group.item.item, paths = std::move(paths), batch] {
            return services->applySettings(item, paths, batch->remote);
        },
        [this, job, batch](Outcome<SettingsApplier::Result> applied) mutable {
            // The index still points at the group that was just applied, because it is advanced
            // only at the end of this function.
            const auto& group = batch->groups[batch->next];
            const std::string& displayName = group.item.displayName;
            if (!applied.ok()) {
                const std::string error = PeerErrorText::description(applied.error());
                jobs().finish(job, SyncJob::State::failed, error, std::nullopt);
                log(ActivityEntry::Kind::failure, displayName + ": " + error);
            } else {
                const auto& result = applied.value();
                const std::string n = std::to_string(result.applied.size());
                std::vector<std::string> reasons;
                // Goes through the ticked changes, not through notApplied, so each reason can
                // carry the change's label and keeps the order of the list.
                for (const auto& change : group.ticked) {
                    if (std::find(result.notApplied.begin(), result.notApplied.end(), change.path) ==
                        result.notApplied.end()) {
                        continue;
                    }
                    // Reasons are keyed by the path joined with slashes: the path {"a", "b"} is
                    // looked up as "a/b". A path without an entry gets the general wording.
                    const auto reason = result.reasons.find(joined(change.path, "/"));
                    reasons.push_back(change.label + ": " +
                                      (reason != result.reasons.end() ? reason->second : "didn't take effect"));
                }
                if (!reasons.empty()) {
                    const std::string why = joined(reasons, "; ");
                    // One change that didn't take is enough for attention. With two paths applied
                    // and one not, the detail reads "Applied 2. Not changed", followed by that
                    // change's label and reason.
                    jobs().finish(job, SyncJob::State::attention, "Applied " + n + ". Not changed \u2014 " + why,
                                  result.settingsURL);
                    log(ActivityEntry::Kind::failure, displayName + ": " + why);
                } else {
                    const std::string logoutNote =
                        group.item.requiresLogout ? " Some take effect after you log out." : "";
                    jobs().finish(job, SyncJob::State::done, "Applied " + n + "." + logoutNote, std::nullopt);
                    log(ActivityEntry::Kind::success, "Applied " + n + " " + displayName + " setting(s) from " +
                                                          batch->remote.machineName + "." + logoutNote);
                }
            }
            // Failed groups advance the index as well, so one failure doesn't stop the groups
            // after it.
            ++batch->next;
            applyNext(std::move(batch));
        });
}

}  // namespace quillmere
