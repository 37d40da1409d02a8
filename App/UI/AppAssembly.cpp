#include "App/UI/AppAssembly.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Discovery/Discovery.hpp"
#include "App/Core/Discovery/DiscoveryBackend.hpp"
#include "App/Core/Services/TaskPool.hpp"
#include "App/UI/QtMainExecutor.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/Worlds/UITestDemoWorld.hpp"
#include "App/Worlds/UITestWorld.hpp"
#include "Platform/Logger.hpp"
#include "Platform/PreferencesFiles.hpp"
#include "Platform/TerminationSignals.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "App/UI/UITestDemoArrangement.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <optional>
#include <string>

namespace quillmere {

namespace {

// A process that ends this way runs no destructor and waits for no thread:
// what it saves is written whole by replacement, so nothing is torn. Its
// line doesn't wait for the logger: the shutdown may be stuck writing one.
[[noreturn]] void endAtOnce(const Logger& logger, std::optional<int> signal, std::chrono::milliseconds limit,
                            int status) {
    const LogRecord said =
        signal ? logger.record(LogLevel::notice, "quitting at once on a second request to end",
                               {{"signal", TerminationSignals::name(*signal)}})
               : logger.record(LogLevel::warning, "quitting without waiting any longer for work under way",
                               {{"limit", std::to_string(limit.count()) + "ms"}});
    EndDeadline::endProcess(status, Logger::formatLine(said) + "\n");
}

}  // namespace

struct QuitOnTerminationSignals::State {
    explicit State(std::shared_ptr<LogHandler> logHandler)
        : logger(AppServices::loggerLabel, LogLevel::info, std::move(logHandler)) {}

    Logger logger;
    TerminationSignals signals;
    QSocketNotifier notifier{signals.descriptor(), QSocketNotifier::Read};
    bool quitting = false;
    int endingStatus = 0;
};

QuitOnTerminationSignals::QuitOnTerminationSignals(std::shared_ptr<LogHandler> logHandler)
    : state_(std::make_unique<State>(std::move(logHandler))) {
    QObject::connect(&state_->notifier, &QSocketNotifier::activated, &state_->notifier, [state = state_.get()] {
        for (const int signal : state->signals.take()) {
            // The event loop may still be on its way out when the person asks again.
            if (state->quitting && TerminationSignals::asksToEnd(signal)) {
                endAtOnce(state->logger, signal, shutdownLimit, state->endingStatus);
            }
            state->logger.notice("quitting on a signal", {{"signal", TerminationSignals::name(signal)}});
            state->quitting = true;
        }
        // The Quit command's own path: the event loop returns, and the
        // program shuts down in order behind it.
        QCoreApplication::quit();
        // Before the event loop runs, quitting it does nothing: a box shown
        // at start-up waits in a loop of its own, and that loop read the
        // signal. Closed, the box lets the launch end as a click would have.
        // Once the loop runs, quitting ends every loop within it, and what
        // a dialog asked is moot.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(window);
            if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) dialog->reject();
        }
    });
}

QuitOnTerminationSignals::~QuitOnTerminationSignals() = default;

void QuitOnTerminationSignals::setEndingStatus(int status) { state_->endingStatus = status; }

std::unique_ptr<EndDeadline> QuitOnTerminationSignals::endingWithin(std::chrono::milliseconds limit, int status,
                                                                    const EndDeadline::StartThread& start) {
    // No event loop runs from here on; the deadline's thread reads the pipe.
    state_->notifier.setEnabled(false);
    try {
        return std::make_unique<EndDeadline>(
            state_->signals, limit,
            [logger = state_->logger, limit, status](std::optional<int> signal) {
                endAtOnce(logger, signal, limit, status);
            },
            start);
    } catch (const std::exception& failure) {
        // Ending in order unbounded beats not ending in order at all.
        state_->logger.warning("quitting without a bound on the wait for work under way",
                               {{"error", failure.what()}});
        return nullptr;
    }
}

AssembledApp::AssembledApp() = default;
AssembledApp::AssembledApp(AssembledApp&&) noexcept = default;
AssembledApp& AssembledApp::operator=(AssembledApp&&) noexcept = default;
AssembledApp::~AssembledApp() { shutdown(); }

void AssembledApp::shutdown() {
    // This Mac first: requests it still has under way to the world's virtual
    // Mac are answered before that one stops serving.
    if (services) services->shutdown();
    UITestWorld::shutdown();
}

std::unique_ptr<AssembledApp> assembleApp(const LaunchOptions& options, AssemblyOptions assembly) {
    AppServices::LiveOptions live;
    live.uitest = options.uitest;
    live.home = assembly.home;
    // The simulated worlds plug in here (this Mac's services of the world).
    UITestWorld::setDemoWorld(&UITestDemoWorld::make);
    live.makeWorld = [options] { return UITestWorld::make(options); };
    live.exit = std::move(assembly.exit);

    auto assembled = std::make_unique<AssembledApp>();
    assembled->services = AppServices::live(std::move(live));
    if (!assembled->services) return nullptr;

    auto main = std::make_shared<QtMainExecutor>();
    // Stopped with the services, after every thread that posts to it.
    assembled->services->adoptMainExecutor(main);
    AppModel::Environment environment;
    environment.services = assembled->services;
    environment.main = main;
    environment.pool = assembled->services->taskPool();
    environment.options = options;
    // Under "--uitest" the world's virtual Mac stands in for the network.
    if (options.uitest) environment.virtualMac = UITestWorld::virtualMac();
    // The app's own defaults (the first run's flag) belong to the same home.
    if (!assembly.home.empty() && !options.uitest) {
        environment.userDefaults = std::make_shared<CFPreferencesStore>(
            std::make_shared<PreferencesFiles>(assembly.home, PreferencesFiles::currentHostUUID()));
    }
    if (assembly.discovery) {
        environment.makeDiscovery = [main, logger = assembled->services->logger()](const MachineID& me) {
            return std::make_shared<Bonjour>(me, liveServiceDiscovery(*main, logger));
        };
    }
    assembled->model = AppModel::make(std::move(environment));

    QuillmereApp::Hooks hooks;
    hooks.arrangeForScreenshots = [dark = options.uitestDark] { UITestDemoWorld::arrangeForScreenshots(dark); };
    hooks.useTray = assembly.useTray;
    assembled->app = std::make_unique<QuillmereApp>(assembled->model, options, std::move(hooks));
    return assembled;
}

}  // namespace quillmere
