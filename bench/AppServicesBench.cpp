// Launch of this Mac's services on a support folder that has seen a lot of
// use (300 jobs, 500 activity lines, 20 areas under automatic sync), to ready:
// the peer server bound and the automatic-sync rows read. Its floor is the
// reading of the files the launch reads.
#include "App/Core/ActivityLog.hpp"
#include "App/Core/AppServices.hpp"
#include "App/Core/AutoSyncController.hpp"
#include "App/Core/JobCenter.hpp"
#include "App/Core/MainExecutor.hpp"
#include "App/Core/TaskPool.hpp"
#include "Platform/Logger.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;

// A home folder filled once through the app's own services, job centre and log, so the files on
// disk have the form the launch expects to read. The destructor deletes the whole tree.
struct UsedHome {
    fs::path home;
    fs::path support;

    UsedHome() {
        home = fs::temp_directory_path() / ("quillmere-bench-services-" + std::to_string(::getpid()));
        // A process id can be reused, so a folder left by an earlier run is cleared before
        // anything is written.
        fs::remove_all(home);
        fs::create_directories(home);
        auto quiet = std::make_shared<RecordingLogHandler>();
        auto services = AppServices::makeLive(home, quiet);
        // The support folder's place is asked of the services rather than spelled out here; the
        // jobs, the log and both benchmarks then use the same one.
        support = services->parts().supportDirectory.path;
        int enabled = 0;
        for (const ModuleInfo& module : services->moduleList()) {
            // Stops at 20 modules, or sooner if the list is shorter.
            if (enabled == 20) break;
            services->setAutoSync(module.id, true);
            ++enabled;
        }
        JobCenter jobs(support);
        // 30 batches of 10 titles give the 300 jobs, and each one is finished before the next
        // batch is queued.
        for (int batch = 0; batch < 30; ++batch) {
            std::vector<std::string> titles;
            for (int i = 0; i < 10; ++i) titles.push_back("App " + std::to_string(batch) + "." + std::to_string(i));
            for (const UUID& id : jobs.enqueue(SyncJob::Kind::app, titles))
                jobs.finish(id, SyncJob::State::done, "Installed with Homebrew");
        }
        ActivityLog log(support);
        std::vector<ActivityEntry> entries;
        for (int i = 0; i < 500; ++i)
            log.append(entries, ActivityEntry::Kind::info, "Line " + std::to_string(i) + " of the activity log",
                       std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
    }
    ~UsedHome() { fs::remove_all(home); }
};

// Built on first use and kept until the process exits, so either benchmark can run alone under a
// filter and the filling is paid for once. Both call it before their loop, which keeps the filling
// out of the timings.
UsedHome& usedHome() {
    static UsedHome home;
    return home;
}

void BM_ServicesLaunchToReady(benchmark::State& state) {
    UsedHome& used = usedHome();
    auto quiet = std::make_shared<RecordingLogHandler>();
    ManualMainExecutor main;
    ThreadTaskPool pool(4);
    // Everything declared in the body is rebuilt on each pass, and its teardown at the end of the
    // pass is timed too. The executor and the pool stay outside the loop and outlive the
    // controller that uses them.
    for (auto _ : state) {
        auto services = AppServices::makeLive(used.home, quiet);
        JobCenter jobs(used.support);
        auto activity = ActivityLog(used.support).load(main.now());
        services->startServer();
        auto autoSync = AutoSyncController::make(services, main, pool);
        bool ready = false;
        autoSync->restart([&ready] { ready = true; });
        if (!main.runUntil([&] { return ready; }, std::chrono::seconds(60)))
            state.SkipWithError("the rows were not read within a minute");
        // The sum draws on all three results, so the compiler can't discard any of the loads as
        // unused.
        benchmark::DoNotOptimize(jobs.jobs.get().size() + activity.size() + autoSync->rows.get().size());
    }
}
// Wall time is what counts here: work done on the pool's threads would not show in this thread's
// CPU time.
BENCHMARK(BM_ServicesLaunchToReady)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FloorReadingItsFiles(benchmark::State& state) {
    UsedHome& used = usedHome();
    const char* names[] = {"config.json", "machine.json", "peers.json", "progress.json", "activity.json"};
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const char* name : names) {
            // A file that can't be opened reads as empty and adds no bytes, without stopping the
            // benchmark.
            std::ifstream in(used.support / name, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bytes += text.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_FloorReadingItsFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
