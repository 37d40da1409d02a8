// The whole app, headless, in the plain simulated world: from launch (both
// Macs' services built, the model made) to the first comparison shown, with
// real pairing over loopback and a sealed inventory. Its floor is the work
// nothing can skip: the two scrypt derivations of the pairing and the two
// inventory captures (this Mac's and the virtual Mac's).
#include "App/Core/AppModel.hpp"
#include "App/Core/MainExecutor.hpp"
#include "App/Core/TaskPool.hpp"
#include "App/Worlds/UITestWorld.hpp"
#include "Platform/Crypto.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Secure/SecureHandshake.hpp"
#include "SyncCore/Setup/Inventory/InventoryCollector.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using namespace quillmere;

// The name tells the benchmarks' folders apart, while the process id and the counter keep runs and
// passes from sharing one. The path is cleared but not created.
std::filesystem::path freshRoot(const char* name) {
    static int counter = 0;
    auto root = std::filesystem::temp_directory_path() /
                ("quillmere-bench-" + std::to_string(::getpid()) + "-" + name + "-" + std::to_string(counter++));
    std::filesystem::remove_all(root);
    return root;
}

LaunchOptions pairedWorld(const std::filesystem::path& root) {
    LaunchOptions options;
    options.uitest = true;
    options.uitestPaired = true;
    options.uitestSkipFirstRun = true;
    options.uitestRoot = root.string();
    return options;
}

// Each pass builds a new world in a new folder, so pairing and both inventories are done afresh
// instead of being found from the pass before. Only naming and deleting the folder is left out of
// the timing.
void BM_HeadlessWorldToFirstComparison(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto root = freshRoot("world");
        state.ResumeTiming();
        {
            const LaunchOptions options = pairedWorld(root);
            UITestWorld::World world = UITestWorld::makeWorld(options);
            // The manual clock is set to the present time, cut to whole milliseconds, as its
            // starting point.
            auto main = std::make_shared<ManualMainExecutor>(std::make_shared<ManualClock>(
                std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now())));
            AppModel::Environment environment;
            environment.services = world.thisMac;
            environment.main = main;
            environment.pool = std::make_shared<ThreadTaskPool>(4);
            environment.options = options;
            environment.virtualMac = world.virtualMac;
            // The scheduler takes the executor's own clock, so timers and queued work go by one
            // time.
            environment.scheduler = std::make_shared<ManualScheduler>(main->clock());
            // Preferences held in memory start empty on each pass and leave nothing behind in the
            // user's own settings.
            environment.userDefaults = std::make_shared<InMemoryPreferencesStore>();
            auto model = AppModel::make(std::move(environment));
            bool started = false;
            model->start([&started] { started = true; });
            // A report alone is not enough: the wait also asks that the start callback has run and
            // that no refresh is still going on, so the pass ends with the model at rest.
            const bool shown = main->runUntil(
                [&] { return started && !model->isRefreshing.get() && model->report.get().has_value(); },
                std::chrono::seconds(120));
            if (!shown) state.SkipWithError("no comparison within two minutes");
            benchmark::DoNotOptimize(model->report.get());
        }
        state.PauseTiming();
        std::filesystem::remove_all(root);
        state.ResumeTiming();
    }
}
// Much of the work runs on the pool and other threads, so wall time is measured rather than this
// thread's CPU time.
BENCHMARK(BM_HeadlessWorldToFirstComparison)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_FloorTwoScryptDerivations(benchmark::State& state) {
    // The cost parameters come from the handshake's own constants, so this floor follows them if
    // they are changed.
    const Crypto::ScryptParameters parameters{SecureHandshake::scryptN, SecureHandshake::scryptR,
                                              SecureHandshake::scryptP, SecureHandshake::scryptMemoryCeiling()};
    // The cost of scrypt is set by its parameters, not by the content of the code or the salt, so
    // fixed inputs serve for every pass.
    const std::string salt(32, 's');
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            auto stretched = Crypto::scrypt("K7M2P9QX", salt, parameters, 32);
            // The exception ends the run, so a derivation that failed is never counted as a fast
            // one.
            if (!stretched) throw std::runtime_error("scrypt failed");
            benchmark::DoNotOptimize(stretched);
        }
    }
}
BENCHMARK(BM_FloorTwoScryptDerivations)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FloorTwoInventoryCaptures(benchmark::State& state) {
    const auto root = freshRoot("captures");
    LaunchOptions options = pairedWorld(root);
    // The captures need both Macs' services but no pairing between them, so the world is made
    // unpaired.
    options.uitestPaired = false;
    UITestWorld::World world = UITestWorld::makeWorld(options);
    // Straight through the collector: the services' cache would answer from
    // memory under the world's standing clock.
    auto collect = [](const AppServices& services) {
        const auto& parts = services.parts();
        // The collector is given the services' own modules, scanner and inspector, so it does the
        // same reading as they would. The lambda keeps its own copy of the clock pointer.
        const InventoryCollector collector(parts.machineID, parts.machineName, parts.modules, parts.scanner,
                                           parts.inspector, [clock = parts.clock] { return clock->now(); });
        return collector.collect();
    };
    // The world is built once, before the loop, so only the captures are timed. Each pass reads
    // the same two Macs again.
    for (auto _ : state) {
        benchmark::DoNotOptimize(collect(*world.thisMac));
        benchmark::DoNotOptimize(collect(*world.virtualMac));
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_FloorTwoInventoryCaptures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
