// The window over the plain simulated world (offscreen): from building the
// world to the first comparison shown in the window (the Apps badge), beside
// the headless model doing the same on the same event loop (the floor: what
// the window adds is the difference). Also reports the process's peak memory
// once the window shows the comparison.
#include "App/Core/AppModel.hpp"
#include "App/Core/TaskPool.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/QtMainExecutor.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/UI/RootView.hpp"
#include "App/Worlds/UITestWorld.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;

// The process id keeps concurrent runs apart and the counter keeps the passes of one run apart.
// The folder is only named and cleared here, not created.
fs::path freshRoot() {
    static int counter = 0;
    auto root = fs::temp_directory_path() /
                ("quillmere-bench-window-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root);
    return root;
}

// Runs the Qt event loop on this thread until the condition holds, and returns false if the limit
// passes first. The condition is tested before the deadline, so one met during the last turn still
// counts.
bool turnUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // WaitForMoreEvents blocks until something arrives. This timer wakes the loop after 50 ms
        // at the latest, so the condition and the deadline are looked at again even when nothing
        // else happens.
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The kernel gives the peak resident size in kB, so a line with 204800 kB returns 200. stod skips
// the blanks before the number and stops at the unit. Without such a line the result is 0.
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Both benchmarks build their model here, with the same executor and pool size, so that the window
// is what sets them apart.
std::shared_ptr<AppModel> makeModel(const LaunchOptions& options) {
    AppModel::Environment environment;
    environment.services = UITestWorld::make(options);
    environment.virtualMac = UITestWorld::virtualMac();
    environment.main = std::make_shared<QtMainExecutor>();
    environment.pool = std::make_shared<ThreadTaskPool>(4);
    environment.options = options;
    return AppModel::make(std::move(environment));
}

LaunchOptions plainWorld(const fs::path& root) {
    LaunchOptions options;
    options.uitest = true;
    options.uitestPaired = true;
    options.uitestSkipFirstRun = true;
    options.uitestRoot = root.string();
    return options;
}

void BM_WindowToFirstComparisonShown(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = freshRoot();
        state.ResumeTiming();
        {
            // The inner block destroys the app and the model before their folder is deleted. Their
            // teardown is timed; the deletion is not.
            const LaunchOptions options = plainWorld(root);
            auto model = makeModel(options);
            QuillmereApp app(model, options, QuillmereApp::Hooks{{}, false});
            app.launch();
            const bool shown = turnUntil([&] {
                auto* window = app.window();
                // The window and its content may not be there yet on early turns, so each step is
                // checked, and the cast gives null while the content is something other than the
                // main window.
                if (!window || !window->root()->showsMainWindow()) return false;
                auto* main = qobject_cast<MainWindow*>(window->root()->content());
                // The badge must read exactly 3. If the simulated world came to yield another
                // number of apps, this would wait out the two minutes and report an error.
                return main && main->row(SidebarSection::apps)->badgeText() == "3";
            });
            if (!shown) state.SkipWithError("the window showed no comparison within two minutes");
            // The kernel's figure is a high-water mark for the whole process: it never falls
            // between passes, and it includes whatever ran earlier in the same process.
            state.counters["peak_MiB"] = peakMemoryMiB();
        }
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowToFirstComparisonShown)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_FloorHeadlessModelToFirstComparison(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = freshRoot();
        state.ResumeTiming();
        {
            auto model = makeModel(plainWorld(root));
            bool started = false;
            model->start([&started] { started = true; });
            // Both are needed: the start callback and the first report are separate signals, and
            // neither is taken to imply the other.
            if (!turnUntil([&] { return started && model->report.get().has_value(); }))
                state.SkipWithError("no comparison within two minutes");
        }
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FloorHeadlessModelToFirstComparison)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform plugin while this object is constructed, so the variable has to be set
    // above it. The 0 there leaves a value already in the environment in force. The object must
    // also exist before any widget is made.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
