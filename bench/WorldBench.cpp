// The whole app, headless, in the simulated world: from building the world
// (two services objects) through the model's start-up (serving, the virtual
// Mac paired over loopback with the real handshake, the sealed inventory
// fetch) to the first comparison shown. Its floor is the work no start can
// skip: the two scrypt derivations of the pairing (one per Mac) and the two
// inventory captures (this Mac's and the virtual Mac's). Goal: within 1.5× of
// the floor. Wall-clock time; the virtual Mac serves on threads of this process.
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "App/Worlds/UITestWorld.hpp"
#include "Platform/Crypto.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Secure/SecureHandshake.hpp"
#include "SyncCore/Secure/SecurePeerClient.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace quillmere;

std::filesystem::path freshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-bench-world-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

LaunchOptions worldOptions(const std::filesystem::path& root) {
    LaunchOptions options;
    options.uitest = true;
    options.uitestPaired = true;
    options.uitestSkipFirstRun = true;
    options.uitestRoot = (root / "world").string();
    return options;
}

void BM_HeadlessWorldToFirstComparison(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::filesystem::path folder = freshFolder();
        const LaunchOptions options = worldOptions(folder);
        auto main = std::make_shared<ManualMainExecutor>(std::make_shared<ManualClock>(
            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now())));
        state.ResumeTiming();

        const UITestWorld::World world = UITestWorld::makeWorld(options);
        AppModel::Environment environment;
        environment.services = world.thisMac;
        environment.main = main;
        // The app's own pool: captures, pairing and comparison off the main thread, as in the app.
        environment.pool = std::make_shared<ThreadTaskPool>(4);
        environment.options = options;
        environment.virtualMac = world.virtualMac;
        environment.scheduler = std::make_shared<ManualScheduler>(main->clock());
        environment.userDefaults = std::make_shared<InMemoryPreferencesStore>();
        auto model = AppModel::make(std::move(environment));
        model->start();
        if (!main->runUntil([&] { return model->report.get().has_value(); }, std::chrono::seconds(120))) {
            state.SkipWithError("no comparison was shown");
            break;
        }

        state.PauseTiming();
        model.reset();
        // The world's virtual Mac stops serving before its folder goes.
        UITestWorld::shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HeadlessWorldToFirstComparison)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_FloorTwoDerivationsTwoCaptures(benchmark::State& state) {
    const std::filesystem::path folder = freshFolder();
    const UITestWorld::World world = UITestWorld::makeWorld(worldOptions(folder));
    const Crypto::ScryptParameters parameters{SecureHandshake::scryptN, SecureHandshake::scryptR,
                                              SecureHandshake::scryptP, SecureHandshake::scryptMemoryCeiling()};
    const std::string salt(32, '\x5a');
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            auto stretched = Crypto::scrypt("K7M2P9QX", salt, parameters, 32);
            if (!stretched) throw std::runtime_error("scrypt failed");
            benchmark::DoNotOptimize(stretched);
        }
        benchmark::DoNotOptimize(world.thisMac->localInventory(true));
        benchmark::DoNotOptimize(world.virtualMac->localInventory(true));
    }
    UITestWorld::shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_FloorTwoDerivationsTwoCaptures)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);


// Two steps of the run above on their own. Building the world: the fixture
// apps and both services objects.
void BM_WorldStepBuild(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::filesystem::path folder = freshFolder();
        state.ResumeTiming();
        benchmark::DoNotOptimize(UITestWorld::makeWorld(worldOptions(folder)));
        state.PauseTiming();
        UITestWorld::shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorldStepBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Pairing this Mac with the virtual Mac over loopback: the floor's two
// derivations plus the exchange and the records and keys both sides save.
void BM_WorldStepPairing(benchmark::State& state) {
    const std::filesystem::path folder = freshFolder();
    const UITestWorld::World world = UITestWorld::makeWorld(worldOptions(folder));
    const std::uint16_t port = world.virtualMac->startServer();
    const auto& mine = world.thisMac->parts();
    const PeerIdentity me{mine.machineID, mine.machineName, mine.preferredPort, 1};
    const SecurePeerClient client(world.thisMac->peerKeys(), 15.0);
    for (auto _ : state) {
        const std::string code = world.virtualMac->pairing()->currentCode(
            std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
        benchmark::DoNotOptimize(client.pair("127.0.0.1", port, code, me, *world.thisMac->pairing()));
    }
    UITestWorld::shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_WorldStepPairing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
