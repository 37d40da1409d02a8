// A full pass of the sync engine (syncAll) over 20 enabled settings areas,
// side by side with the floor: the same files moved by plain copying.
//
// The engine runs with settings areas held in memory (a capture is a copy of
// a ~2 KB payload), an in-memory state store, and the real cloud-drive
// transport over a folder in the system's temporary folder, so every pull
// reads, parses and verifies a document and every push writes one atomically
// (temporary file, fsync, rename, fsync of the folder).
//
//   SyncAllSteady        nothing changed anywhere: 20 pulls, 20 captures.
//   SyncAllLocalEdits    every area edited here: 20 pulls, 40 captures,
//                        20 more pulls and 20 pushes.
//   SyncAllRemoteEdits   every area published anew by another Mac: 20 pulls,
//                        20 captures, 20 applies, 20 re-captures, then the
//                        local runs (20 captures).
//   CopyFloor            20 document reads and 20 atomic writes of the same
//                        bytes, with nothing decided.
//
// Build without sanitizers for meaningful figures (scripts/bench.sh).

#include "Platform/Clock.hpp"
#include "Platform/Logger.hpp"
#include "Platform/PersistentFiles.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Engine/InMemoryStateStore.hpp"
#include "SyncCore/Engine/ProcessRestarter.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Transports/ICloudDriveTransport.hpp"
#include "SyncCore/Transports/LocalFolderDownloader.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillmere;

constexpr int kAreas = 20;

std::string areaName(int index) {
    return "area" + std::to_string(index);
}

// A settings payload of about 2 KB, the size of a typical defaults domain.
JSONValue payload(int area, std::int64_t generation) {
    JSONObject object;
    for (int key = 0; key < 40; ++key) {
        const std::string name = "com.example.setting" + std::to_string(key);
        if (key % 4 == 0) object.set(name, JSONValue(key % 8 == 0));
        else if (key % 4 == 1) object.set(name, JSONValue(static_cast<std::int64_t>(area * 100 + key) + generation));
        else if (key % 4 == 2) object.set(name, JSONValue("value-" + std::to_string(key)));
        else object.set(name, JSONValue::array({JSONValue(1.5), JSONValue("x"), JSONValue(nullptr)}));
    }
    return JSONValue(std::move(object));
}

class MemoryModule final : public DescribedModule {
public:
    MemoryModule(const std::string& item, JSONValue value)
        : DescribedModule({.id = "memory", .itemID = item, .displayName = item}), value_(std::move(value)) {}
    JSONValue capture() override {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void apply(const Snapshot& snapshot) override {
        std::lock_guard lock(mutex_);
        value_ = snapshot.payload;
    }
    void set(JSONValue value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    std::mutex mutex_;
    JSONValue value_;
};

class NoRestarter final : public ProcessRestarter {
public:
    bool restart(const std::vector<std::string>&) override { return false; }
};

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// One Mac's engine over the shared folder, every area synced at generation 0.
struct Fixture {
    explicit Fixture(const std::filesystem::path& cloud)
        : transport(ICloudDriveTransport::makeDefault(cloud, std::make_shared<LocalFolderDownloader>(), 2.0,
                                                      Logger("bench", LogLevel::critical))) {
        EngineConfig config;
        SyncModuleList list;
        for (int area = 0; area < kAreas; ++area) {
            auto module = std::make_shared<MemoryModule>(areaName(area), payload(area, 0));
            modules.push_back(module);
            list.push_back(module);
            config.enabledItems.insert(areaName(area));
        }
        engine = std::make_unique<SyncEngine>(SyncEngine::Parts{
            .machine = MachineID("BENCH-MAC-A"),
            .modules = list,
            .transport = transport,
            .stateStore = std::make_shared<InMemoryStateStore>(),
            .archive = ConflictArchive(cloud / "archive"),
            .config = config,
            .restarter = std::make_shared<NoRestarter>(),
            .clock = std::make_shared<SystemClock>(),
            .logger = Logger("bench", LogLevel::critical),
        });
        for (int area = 0; area < kAreas; ++area) {
            if (engine->seed(areaName(area)).kind() != LocalOutcome::Kind::pushed) {
                throw std::runtime_error("seeding failed");
            }
        }
    }

    void expectEvery(const std::map<std::string, ItemSyncResult>& results, benchmark::State& state) const {
        for (const auto& [item, result] : results) {
            if (result.error()) state.SkipWithError(("a pass failed for " + item).c_str());
        }
    }

    std::shared_ptr<ICloudDriveTransport> transport;
    std::vector<std::shared_ptr<MemoryModule>> modules;
    std::unique_ptr<SyncEngine> engine;
};

void SyncAllSteady(benchmark::State& state) {
    TemporaryFolder folder;
    Fixture mac(folder.path() / "cloud");
    for (auto _ : state) {
        auto results = mac.engine->syncAll();
        benchmark::DoNotOptimize(results);
        mac.expectEvery(results, state);
    }
    state.SetItemsProcessed(state.iterations() * kAreas);
}
BENCHMARK(SyncAllSteady)->Unit(benchmark::kMillisecond);

void SyncAllLocalEdits(benchmark::State& state) {
    TemporaryFolder folder;
    Fixture mac(folder.path() / "cloud");
    std::int64_t generation = 0;
    for (auto _ : state) {
        ++generation;
        for (int area = 0; area < kAreas; ++area) mac.modules[area]->set(payload(area, generation));
        auto results = mac.engine->syncAll();
        benchmark::DoNotOptimize(results);
        mac.expectEvery(results, state);
    }
    state.SetItemsProcessed(state.iterations() * kAreas);
}
BENCHMARK(SyncAllLocalEdits)->Unit(benchmark::kMillisecond);

void SyncAllRemoteEdits(benchmark::State& state) {
    TemporaryFolder folder;
    Fixture mac(folder.path() / "cloud");
    // Another Mac's documents, published between passes (not timed).
    const MachineID other("BENCH-MAC-B");
    std::map<std::string, VersionVector> vectors;
    for (int area = 0; area < kAreas; ++area) {
        vectors[areaName(area)] = mac.transport->pull(areaName(area))->vector;
    }
    std::int64_t generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++generation;
        for (int area = 0; area < kAreas; ++area) {
            VersionVector& vector = vectors[areaName(area)];
            vector = vector.incremented(other);
            mac.transport->push(
                Snapshot::make(areaName(area), payload(area, -generation), vector, SystemClock().now(), other),
                areaName(area));
        }
        state.ResumeTiming();
        auto results = mac.engine->syncAll();
        benchmark::DoNotOptimize(results);
        mac.expectEvery(results, state);
    }
    state.SetItemsProcessed(state.iterations() * kAreas);
}
BENCHMARK(SyncAllRemoteEdits)->Unit(benchmark::kMillisecond);

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CopyFloor(benchmark::State& state) {
    TemporaryFolder folder;
    Fixture mac(folder.path() / "cloud");
    const std::filesystem::path items = folder.path() / "cloud" / "items";
    const std::filesystem::path copies = folder.path() / "copies";
    PersistentFiles::createDirectory(copies);
    for (auto _ : state) {
        for (int area = 0; area < kAreas; ++area) {
            const std::string bytes = readWhole(items / (areaName(area) + ".json"));
            PersistentFiles::writeAtomically(bytes, copies / (areaName(area) + ".json"));
        }
    }
    state.SetItemsProcessed(state.iterations() * kAreas);
}
BENCHMARK(CopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
