// Launch of this Mac's services and model on a support folder that has been
// used for a while (300 jobs, 500 activity lines, 20 areas enabled), up to
// "ready": the production wiring done, the model built (jobs and activity
// read, interrupted jobs failed), the peer server bound and the automatic-sync
// rows read. Its floor is reading the files that launch reads. Goal: within
// 3× of the floor. The server binds on the loopback address only.
#include "App/Core/AutoSync/AutoSyncController.hpp"
#include "App/Core/Activity/ActivityStore.hpp"
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "Platform/PersistentFiles.hpp"
#include "SyncCore/Engine/ConfigStore.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"
#include "SyncCore/Secure/PairingStore.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;

Date now() { return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()); }

fs::path freshFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillmere-bench-launch-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

fs::path supportOf(const fs::path& home) { return home / "Library/Application Support/Quillmere"; }

// A home whose support folder holds what months of use leave behind.
fs::path usedHome() {
    const fs::path home = freshFolder();
    const fs::path support = supportOf(home);
    fs::create_directories(support);
    MachineID::loadOrCreate(support);

    {
        JobCenter jobs(support, [] { return now(); });
        std::vector<std::string> titles;
        for (int i = 0; i < 300; ++i) titles.push_back("App " + std::to_string(i));
        const std::vector<UUID> ids = jobs.enqueue(SyncJob::Kind::app, titles);
        for (std::size_t i = 0; i + 10 < ids.size(); ++i) jobs.finish(ids[i], SyncJob::State::done, "Installed");
    }

    std::vector<ActivityEntry> lines;
    for (int i = 0; i < 500; ++i) {
        lines.push_back(ActivityEntry::make(ActivityEntry::Kind::info, "Line " + std::to_string(i), now()));
    }
    ActivityStore::save(lines, support / ActivityStore::fileName);

    EngineConfig config;
    const auto services = AppServices::makeLive(home);
    for (const auto& module : services->parts().modules) config.enabledItems.insert(module->itemID());
    if (config.enabledItems.size() != 20) throw std::runtime_error("expected twenty areas");
    ConfigStore(support).save(config);

    PairingStore pairing(support, [] { return std::string("K7M2P9QX"); });
    PeerRecord studio{MachineID("A1B2C3D4-0000-4000-8000-00000000000A"), "Studio", "192.168.1.20", 47831, "", now()};
    pairing.savePeer(studio);
    return home;
}

void serveOnLoopback(AppServices::Parts& parts) {
    parts.loopbackOnly = true;
    parts.preferredPort = 0;
}

// The model as the app makes it, on the bench's stand-ins for its event loop,
// pool and timers, with defaults of its own.
std::shared_ptr<AppModel> makeModel(const std::shared_ptr<AppServices>& services,
                                    const std::shared_ptr<ManualMainExecutor>& main,
                                    const std::shared_ptr<ManualScheduler>& scheduler) {
    AppModel::Environment environment;
    environment.services = services;
    environment.main = main;
    environment.pool = std::make_shared<InlineTaskPool>();
    environment.scheduler = scheduler;
    environment.userDefaults = std::make_shared<InMemoryPreferencesStore>();
    return AppModel::make(std::move(environment));
}

// Page faults so far: on a virtual machine each first touch of a fresh page
// can cost as much as several system calls, so launch reports how many it took.
long minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void copyFolder(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The bench's stand-ins for the app's event loop and timers, made outside the
// measurement: the app's own start them lazily.
struct LoopStandIns {
    std::shared_ptr<ManualMainExecutor> main =
        std::make_shared<ManualMainExecutor>(std::make_shared<ManualClock>(now()));
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(main->clock());
};

struct Launched {
    std::shared_ptr<AppServices> services;
    std::shared_ptr<AppModel> app;
};

// One launch over `home` up to "ready", or nothing when the automatic-sync
// rows were not read. The production wiring serves on the loopback address
// only (any port), so that the measurement opens nothing to the network.
std::optional<Launched> launchToReady(const fs::path& home, const LoopStandIns& loop) {
    Launched launched;
    launched.services = AppServices::makeLive(home, nullptr, serveOnLoopback);
    launched.app = makeModel(launched.services, loop.main, loop.scheduler);
    benchmark::DoNotOptimize(launched.services->startServer());
    bool ready = false;
    launched.app->autoSync().restart([&ready] { ready = true; });
    if (!loop.main->runUntil([&] { return ready; }, std::chrono::seconds(60)) ||
        launched.app->autoSync().rows.get().empty()) {
        return std::nullopt;
    }
    return launched;
}

// Launches over `home`, or over a fresh copy of it each time, measured up to
// "ready", with the page faults each launch took.
void measureLaunches(benchmark::State& state, const fs::path& home, bool freshCopies) {
    long faults = 0;
    long launches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path launchHome = home;
        if (freshCopies) {
            launchHome = freshFolder();
            fs::remove(launchHome);
            copyFolder(home, launchHome);
        }
        const LoopStandIns loop;
        const long faultsBefore = minorFaults();
        state.ResumeTiming();

        auto launched = launchToReady(launchHome, loop);
        if (!launched) {
            state.SkipWithError("the automatic-sync rows were not read");
            break;
        }

        state.PauseTiming();
        faults += minorFaults() - faultsBefore;
        ++launches;
        launched.reset();  // stops the server, outside the measurement
        if (freshCopies) {
            std::error_code ignored;
            fs::remove_all(launchHome, ignored);
        }
        state.ResumeTiming();
    }
    if (launches > 0) state.counters["page faults"] = static_cast<double>(faults) / static_cast<double>(launches);
}

void BM_LaunchToReady(benchmark::State& state) {
    const fs::path model = usedHome();
    measureLaunches(state, model, true);
    std::error_code ignored;
    fs::remove_all(model, ignored);
}
BENCHMARK(BM_LaunchToReady)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Every file under `folder` with its bytes.
std::map<fs::path, std::string> contentsOf(const fs::path& folder) {
    std::map<fs::path, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) contents[entry.path()] = PersistentFiles::readRegularFile(entry.path());
    }
    return contents;
}

// The same launch, each time over one home that stays where it is, as a Mac's
// support folder does from one launch to the next (launch writes nothing
// there, which is checked after the runs). This is the floor's own footing:
// the floor too reads files that were already there. The launch above reads
// a freshly copied folder every time, and on this machine the file system's
// first use of files just written costs time of its own.
void BM_LaunchAgainToReady(benchmark::State& state) {
    const fs::path home = usedHome();
    const auto before = contentsOf(supportOf(home));
    measureLaunches(state, home, false);
    if (contentsOf(supportOf(home)) != before) state.SkipWithError("launch changed the support folder");
    std::error_code ignored;
    fs::remove_all(home, ignored);
}
BENCHMARK(BM_LaunchAgainToReady)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_LaunchFileReadsFloor(benchmark::State& state) {
    const fs::path home = usedHome();
    const fs::path support = supportOf(home);
    for (auto _ : state) {
        for (const char* name : {"config.json", "machine.json", "peers.json", "progress.json", "activity.json"}) {
            benchmark::DoNotOptimize(PersistentFiles::readRegularFile(support / name));
        }
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
}
BENCHMARK(BM_LaunchFileReadsFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The steps of the launch above, each on its own over one used home (a launch
// writes nothing, so the home stays as it was): where the time of "ready" goes
// beyond reading the files.
class LaunchStep : public benchmark::Fixture {
public:
    void SetUp(benchmark::State&) override {
        if (home_.empty()) home_ = usedHome();
    }
    static fs::path home_;
};
fs::path LaunchStep::home_;

// The steps' home is removed when the program ends (after home_ above, which
// is destroyed later), so that runs don't leave homes behind.
struct SharedHomeRemoval {
    ~SharedHomeRemoval() {
        std::error_code ignored;
        if (!LaunchStep::home_.empty()) fs::remove_all(LaunchStep::home_, ignored);
    }
} sharedHomeRemoval;

// The production wiring: support folder, identity, computer name, the twenty
// modules, the pairing store and the key store.
BENCHMARK_DEFINE_F(LaunchStep, Wiring)(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(AppServices::makeLive(home_));
}
BENCHMARK_REGISTER_F(LaunchStep, Wiring)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// The files a launch looks at or reads, named once, so that the cases below
// measure system calls and no path building.
struct LaunchFiles {
    explicit LaunchFiles(const fs::path& home)
        : support(supportOf(home)),
          config(support / "config.json"),
          machine(support / "machine.json"),
          peers(support / "peers.json"),
          jobs(support / JobCenter::fileName),
          activity(support / ActivityStore::fileName),
          state(support / "state"),
          cloud(home / "Library/Mobile Documents/com~apple~CloudDocs") {}
    fs::path support, config, machine, peers, jobs, activity, state, cloud;
};

// The wiring's system calls alone (the support folder looked at, config.json
// looked for, machine.json and peers.json read, the computer's name looked
// up), with nothing built or decoded.
void wiringSystemCalls(const LaunchFiles& files) {
    struct stat info {};
    benchmark::DoNotOptimize(::stat(files.support.c_str(), &info));
    benchmark::DoNotOptimize(::lstat(files.config.c_str(), &info));
    benchmark::DoNotOptimize(PersistentFiles::readRegularFile(files.machine));
    benchmark::DoNotOptimize(::stat("/etc/machine-info", &info));
    char name[256];
    benchmark::DoNotOptimize(::gethostname(name, sizeof name));
    benchmark::DoNotOptimize(PersistentFiles::readRegularFile(files.peers));
}

// What the wiring cannot do without, beside it. On a machine whose every
// system call is costly they are most of the wiring.
BENCHMARK_DEFINE_F(LaunchStep, WiringSystemCallsFloor)(benchmark::State& state) {
    const LaunchFiles files(home_);
    for (auto _ : state) wiringSystemCalls(files);
}
BENCHMARK_REGISTER_F(LaunchStep, WiringSystemCallsFloor)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Decoding the 300 job records (and failing the interrupted ones).
BENCHMARK_DEFINE_F(LaunchStep, Jobs)(benchmark::State& state) {
    const fs::path support = supportOf(home_);
    for (auto _ : state) {
        JobCenter jobs(support, [] { return now(); });
        benchmark::DoNotOptimize(jobs.jobs().size());
    }
}
BENCHMARK_REGISTER_F(LaunchStep, Jobs)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Decoding the 500 activity lines.
BENCHMARK_DEFINE_F(LaunchStep, Activity)(benchmark::State& state) {
    const fs::path file = supportOf(home_) / ActivityStore::fileName;
    for (auto _ : state) benchmark::DoNotOptimize(ActivityStore::load(file, now()));
}
BENCHMARK_REGISTER_F(LaunchStep, Activity)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Reading progress.json and activity.json into JSON documents alone, making
// no record of them: what launch costs for as long as it decodes the lists at
// all. The steps Jobs and Activity above include it.
BENCHMARK_DEFINE_F(LaunchStep, ListDocuments)(benchmark::State& state) {
    const fs::path support = supportOf(home_);
    for (auto _ : state) {
        for (const std::string_view name : {JobCenter::fileName, ActivityStore::fileName}) {
            benchmark::DoNotOptimize(ISOCoders::decode(PersistentFiles::readRegularFile(support / name)));
        }
    }
}
BENCHMARK_REGISTER_F(LaunchStep, ListDocuments)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Reading the bytes of progress.json and activity.json alone: the floor of
// the steps Jobs and Activity together.
BENCHMARK_DEFINE_F(LaunchStep, ListFilesFloor)(benchmark::State& state) {
    const fs::path support = supportOf(home_);
    for (auto _ : state) {
        for (const std::string_view name : {JobCenter::fileName, ActivityStore::fileName}) {
            benchmark::DoNotOptimize(PersistentFiles::readRegularFile(support / name));
        }
    }
}
BENCHMARK_REGISTER_F(LaunchStep, ListFilesFloor)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Both lists read by the full reader only, as a file outside the plain form
// our writer makes is (a hand-edited one, say): what launch costs then.
BENCHMARK_DEFINE_F(LaunchStep, ListsByFullReader)(benchmark::State& state) {
    const fs::path support = supportOf(home_);
    const Date at = now();
    for (auto _ : state) {
        const std::string jobs = PersistentFiles::readRegularFile(support / JobCenter::fileName);
        benchmark::DoNotOptimize(SyncJob::decodeList(jobs, at, RecordList::Path::documentOnly));
        const std::string lines = PersistentFiles::readRegularFile(support / ActivityStore::fileName);
        benchmark::DoNotOptimize(ActivityStore::decode(lines, RecordList::Path::documentOnly));
    }
}
BENCHMARK_REGISTER_F(LaunchStep, ListsByFullReader)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Binding the peer server (loopback, any port) and releasing it.
BENCHMARK_DEFINE_F(LaunchStep, Server)(benchmark::State& state) {
    const AppServices::Parts parts = AppServices::makeLive(home_, nullptr, serveOnLoopback)->parts();
    for (auto _ : state) {
        const auto services = std::make_shared<AppServices>(parts);
        benchmark::DoNotOptimize(services->startServer());
    }
}
BENCHMARK_REGISTER_F(LaunchStep, Server)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Every system call a launch makes, in its order, with nothing built or
// decoded: the wiring's, both lists read, the server's socket bound on the
// loopback address with a thread started beside it, the cloud folder looked
// for, config.json read for the rows and the state folder looked for. No way
// of building launch avoids these; the thread is joined and the socket closed
// outside the measurement, as a launch leaves both running.
BENCHMARK_DEFINE_F(LaunchStep, SystemWorkFloor)(benchmark::State& state) {
    const LaunchFiles files(home_);
    for (auto _ : state) {
        wiringSystemCalls(files);
        benchmark::DoNotOptimize(PersistentFiles::readRegularFile(files.jobs));
        benchmark::DoNotOptimize(PersistentFiles::readRegularFile(files.activity));
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 64) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            state.SkipWithError("the loopback socket could not be bound");
            ::close(listener);
            break;
        }
        std::thread beside([] {});
        struct stat info {};
        benchmark::DoNotOptimize(::stat(files.cloud.c_str(), &info));
        benchmark::DoNotOptimize(PersistentFiles::readRegularFile(files.config));
        benchmark::DoNotOptimize(::stat(files.state.c_str(), &info));

        state.PauseTiming();
        beside.join();
        ::close(listener);
        state.ResumeTiming();
    }
}
BENCHMARK_REGISTER_F(LaunchStep, SystemWorkFloor)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Both lists read and parsed by simdjson's DOM parser (reused, as its
// documentation asks), the fastest JSON reader on record here, building no
// record. Less ListFilesFloor, it is the least decoding the lists can cost;
// added to SystemWorkFloor, the least a launch that reads them at all can.
BENCHMARK_DEFINE_F(LaunchStep, ListsBySimdjson)(benchmark::State& state) {
    const fs::path support = supportOf(home_);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const std::string_view name : {JobCenter::fileName, ActivityStore::fileName}) {
            const simdjson::padded_string text(PersistentFiles::readRegularFile(support / name));
            simdjson::dom::element value;
            if (parser.parse(text).get(value) != simdjson::SUCCESS) {
                state.SkipWithError("simdjson could not parse a list");
                return;
            }
            benchmark::DoNotOptimize(value);
        }
    }
}
BENCHMARK_REGISTER_F(LaunchStep, ListsBySimdjson)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// The model built over ready services (jobs, activity, first run, automatic
// sync's controller) and the automatic-sync rows read.
BENCHMARK_DEFINE_F(LaunchStep, ModelAndRows)(benchmark::State& state) {
    const auto services = AppServices::makeLive(home_);
    auto main = std::make_shared<ManualMainExecutor>(std::make_shared<ManualClock>(now()));
    auto scheduler = std::make_shared<ManualScheduler>(main->clock());
    for (auto _ : state) {
        auto app = makeModel(services, main, scheduler);
        bool ready = false;
        app->autoSync().restart([&ready] { ready = true; });
        main->runUntil([&] { return ready; }, std::chrono::seconds(60));
        benchmark::DoNotOptimize(app->autoSync().rows.get().size());
    }
}
BENCHMARK_REGISTER_F(LaunchStep, ModelAndRows)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
