#pragma once

// What the model's own sources need beyond its header: the full parts it
// drives, the look-out record and the background helper.

#include "App/Core/Activity/ActivityStore.hpp"
#include "App/Core/AutoSync/AutoSyncController.hpp"
#include "App/Core/Discovery/Discovery.hpp"
#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Services/Background.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Preferences/PreferencesStore.hpp"

#include <set>
#include <string>
#include <utility>

namespace quillmere {

struct AppModel::Watcher {
    UUID job;
    std::set<std::string> aliases;
    std::string name;
    int looks = 0;
    Timer pause;
};

template <class Work, class Then>
void AppModel::background(Work work, Then then) {
    // The work holds the executor, so the outcome always has somewhere to go,
    // even when the model is released while the work runs.
    runInBackground(
        *pool_, *main_, weak_from_this(),
        [main = main_, work = std::move(work)]() mutable { return work(); }, std::move(then));
}

}  // namespace quillmere
