// How long a local change takes to be applied on another Mac, on this
// machine: two engines, each with its coordinator (debounce 0), their own
// homes, state folders and archives, one shared cloud folder through the real
// cloud-drive transport, real file events on both sides. An iteration edits
// the area on Mac A and ends when Mac B's coordinator reports the published
// copy applied.
//
// The argument is the file-event latency in milliseconds, for the watchers of
// both the settings files and the cloud folder: 500 is what the application
// uses (events are gathered for half a second before a look), 0 takes each
// event as it comes and shows the engine's own cost.
//
// The floor is the same bytes moved by hand: the edit written, read back,
// written into the cloud folder, read there and written into B's home, each
// write atomic.

#include "Platform/Logger.hpp"
#include "Platform/PersistentFiles.hpp"
#include "SyncCore/Engine/ConflictArchive.hpp"
#include "SyncCore/Engine/CoordinatorOptions.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Engine/EngineConfig.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Engine/ProcessRestarter.hpp"
#include "SyncCore/Engine/SyncCoordinator.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Transports/ICloudDriveTransport.hpp"
#include "SyncCore/Transports/LocalFolderDownloader.hpp"
#include "SyncCore/Watchers/FSEventsWatcher.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace quillmere;
using Clock = std::chrono::steady_clock;

constexpr auto kEventLimit = std::chrono::seconds(20);

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A settings area kept in one JSON file, written whole and atomically.
class FileModule final : public DescribedModule {
public:
    FileModule(const std::string& item, std::filesystem::path file)
        : DescribedModule({.id = item, .displayName = item, .watchPaths = {FileURL::file(file)}}),
          file_(std::move(file)) {}

    JSONValue capture() override {
        std::error_code ec;
        if (!std::filesystem::exists(file_, ec)) return JSONValue(JSONValue::Object{});
        return CanonicalJSON::decode(readWhole(file_));
    }
    void apply(const Snapshot& snapshot) override { write(CanonicalJSON::encode(snapshot.payload)); }

    void write(const std::string& text) const {
        PersistentFiles::createDirectory(file_.parent_path());
        PersistentFiles::writeAtomically(text, file_);
    }
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

class NoRestarts final : public ProcessRestarter {
public:
    bool restart(const std::vector<std::string>&) override { return false; }
};

// One Mac: its module, engine and running coordinator.
struct Mac {
    Mac(const std::string& name, const std::filesystem::path& folder, const std::filesystem::path& cloud,
        double latency)
        : label(name), module(std::make_shared<FileModule>("dock", folder / name / "home" / "dock.json")) {
        Logger logger(name, LogLevel::warning, std::make_shared<StderrLogHandler>());
        auto transport = std::make_shared<ICloudDriveTransport>(
            cloud, std::make_shared<LocalFolderDownloader>(),
            std::make_shared<FSEventsWatcher>(FileURL::directory(cloud / "items"), latency, std::nullopt), 30.0, 0.1,
            logger);
        EngineConfig config;
        config.enabledItems = {"dock"};
        engine = std::make_shared<SyncEngine>(SyncEngine::Parts{
            .machine = MachineID("MAC-" + name),
            .modules = SyncModuleList{module},
            .transport = transport,
            .stateStore = std::make_shared<FileStateStore>(folder / name / "state"),
            .archive = ConflictArchive(folder / name / "conflicts"),
            .config = config,
            .restarter = std::make_shared<NoRestarts>(),
            .clock = std::make_shared<SystemClock>(),
            .logger = logger,
        });
        CoordinatorOptions options{
            0.0, 30.0, std::nullopt,
            [latency](const FileURL& directory, const std::optional<std::set<std::string>>& names) {
                return std::make_shared<FSEventsWatcher>(directory, latency, names);
            }};
        coordinator = SyncCoordinator::make(engine, options, logger);
    }
    ~Mac() { coordinator->stop(); }

    // An outcome to wait for, and when it was reported.
    struct Awaited {
        CoordinatorEvent::Kind kind;
        std::string_view outcome;
        std::optional<Clock::time_point> seenAt;
    };

    // Waits until an event of each awaited kind and outcome for dock has been
    // reported, in whatever order. Events of two runs of one item come from two
    // threads: the remote run reports on the transport's thread once it has
    // released the engine, and by then the watcher's local run may already
    // have taken the engine and reported the echo of the applied write.
    bool waitForAll(std::vector<Awaited>& awaited) {
        const auto deadline = Clock::now() + kEventLimit;
        const auto allSeen = [&] {
            return std::all_of(awaited.begin(), awaited.end(), [](const Awaited& a) { return a.seenAt.has_value(); });
        };
        while (!allSeen() && Clock::now() < deadline) {
            std::stop_source expired;
            std::jthread watchdog([&expired, deadline](std::stop_token cancelled) {
                std::mutex mutex;
                std::condition_variable_any never;
                std::unique_lock lock(mutex);
                never.wait_until(lock, cancelled, deadline, [] { return false; });
                if (!cancelled.stop_requested()) expired.request_stop();
            });
            std::optional<CoordinatorEvent> event = coordinator->events().next(expired.get_token());
            if (!event) return false;
            std::string_view name;
            if (const auto* local = event->localOutcome()) name = LocalOutcome::caseName(local->kind());
            if (const auto* remote = event->remoteOutcome()) name = RemoteOutcome::caseName(remote->kind());
            if (std::getenv("QUILLMERE_BENCH_TRACE")) {
                std::fprintf(stderr, "[trace] %s event kind=%d outcome=%.*s\n", label.c_str(),
                             static_cast<int>(event->kind()), static_cast<int>(name.size()), name.data());
            }
            for (Awaited& a : awaited) {
                if (!a.seenAt && event->kind() == a.kind && name == a.outcome) {
                    a.seenAt = Clock::now();
                    break;
                }
            }
        }
        return allSeen();
    }

    std::string label;
    std::shared_ptr<FileModule> module;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<SyncCoordinator> coordinator;
};

void BM_LocalChangeToRemoteApplied(benchmark::State& state) {
    const double latency = static_cast<double>(state.range(0)) / 1000.0;
    Folder folder;
    const auto cloud = folder.path() / "cloud";
    std::filesystem::create_directories(cloud);

    Mac a("A", folder.path(), cloud, latency);
    a.module->write(R"({"n":0})");
    a.coordinator->start();
    if (a.engine->seed("dock").kind() != LocalOutcome::Kind::pushed) {
        state.SkipWithError("seeding failed");
        return;
    }
    Mac b("B", folder.path(), cloud, latency);
    b.coordinator->start();

    int n = 0;
    for (auto _ : state) {
        const std::string text = R"({"n":)" + std::to_string(++n) + "}";
        const auto began = Clock::now();
        a.module->write(text);
        // B's apply, and its echo (which lets both sides settle before the
        // next edit: A's own document event, B's watcher).
        std::vector<Mac::Awaited> awaited{{CoordinatorEvent::Kind::remote, "applied", std::nullopt},
                                          {CoordinatorEvent::Kind::local, "echoSuppressed", std::nullopt}};
        if (!b.waitForAll(awaited)) {
            state.SkipWithError(awaited[0].seenAt ? "B's echo was not seen" : "the change did not arrive");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*awaited[0].seenAt - began).count());
        if (readWhole(b.module->file()) != text) {
            state.SkipWithError("B applied another value");
            return;
        }
    }
}
BENCHMARK(BM_LocalChangeToRemoteApplied)
    ->ArgName("latencyMs")
    ->Arg(500)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_CopyFilesFloor(benchmark::State& state) {
    Folder folder;
    const auto fileA = folder.path() / "A" / "home" / "dock.json";
    const auto document = folder.path() / "cloud" / "items" / "dock.json";
    const auto fileB = folder.path() / "B" / "home" / "dock.json";
    for (const auto& file : {fileA, document, fileB}) PersistentFiles::createDirectory(file.parent_path());

    int n = 0;
    for (auto _ : state) {
        const std::string text = R"({"n":)" + std::to_string(++n) + "}";
        PersistentFiles::writeAtomically(text, fileA);
        PersistentFiles::writeAtomically(readWhole(fileA), document);
        PersistentFiles::writeAtomically(readWhole(document), fileB);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CopyFilesFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
