// From nothing to the first comparison on screen, in the simulated world with
// the virtual Test Mac paired: the headless model alone (the floor), and the
// same with the whole window built and shown (offscreen). The window should
// add little to the floor. Peak memory is reported after the runs.
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/QtMainExecutor.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/UI/RootView.hpp"
#include "App/Worlds/UITestWorld.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

using namespace quillmere;

namespace {

// Runs the Qt event loop on the calling thread until done() holds, so queued work can proceed
// while the benchmark waits. The limit is checked only between rounds of events, so one long
// handler can overrun the 60 seconds.
void waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!done()) {
        if (deadline.hasExpired()) throw std::runtime_error("the first comparison never arrived");
        // WaitForMoreEvents blocks while the queue is empty. This one-shot timer ends the block
        // after at most about 50 ms of idling, so done() and the deadline are looked at again even
        // if nothing else posts an event.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Returns a path that does not exist yet. The process id separates concurrent runs and the counter
// separates iterations; anything left under the same name by an earlier process is removed first.
std::filesystem::path freshRoot() {
    static std::atomic<int> next{0};
    auto root = std::filesystem::temp_directory_path() /
                ("quillmere-window-bench-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
    std::filesystem::remove_all(root);
    return root;
}

void firstComparison(benchmark::State& state, bool window) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto root = freshRoot();
        state.ResumeTiming();
        {
            LaunchOptions options;
            options.uitest = true;
            options.uitestPaired = true;
            options.uitestSkipFirstRun = true;
            options.uitestRoot = root.string();
            AppModel::Environment environment;
            // Kept for the model's life: the model only reaches them.
            const auto services = UITestWorld::make(options);
            environment.services = services;
            environment.virtualMac = UITestWorld::virtualMac();
            environment.main = std::make_shared<QtMainExecutor>();
            environment.pool = std::make_shared<ThreadTaskPool>(4);
            environment.options = options;
            auto model = AppModel::make(std::move(environment));
            if (window) {
                QuillmereApp app(model, options, QuillmereApp::Hooks{{}, false});
                app.launch();
                // Ends on what the user would see, not on the model's report: the apps row must
                // carry badge text. Until the root's content is a MainWindow the cast gives null
                // and the wait goes on.
                waitFor([&] {
                    auto* main = qobject_cast<MainWindow*>(app.window()->root()->content());
                    return main && !main->row(SidebarSection::apps)->badgeText().isEmpty();
                });
            } else {
                model->start();
                waitFor([&] { return model->report().has_value(); });
            }
            // Paused inside the block, so that releasing the model, services and environment at
            // its closing brace is not timed, yet still comes before the shutdown and the folder's
            // removal.
            state.PauseTiming();
        }
        // The world's virtual Mac stops serving before its folder goes.
        UITestWorld::shutdown();
        std::filesystem::remove_all(root);
        state.ResumeTiming();
    }
    // The peak covers the whole process so far, so a later benchmark never reports less than an
    // earlier one.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_RSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FirstComparisonHeadless(benchmark::State& state) { firstComparison(state, false); }
void BM_FirstComparisonInTheWindow(benchmark::State& state) { firstComparison(state, true); }

BENCHMARK(BM_FirstComparisonHeadless)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstComparisonInTheWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows; whatever remains ends the program with
    // status 1.
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
