// A test driver, not a product feature: runs one sync engine with its
// coordinator over its own home and support folders and a shared cloud
// folder, the way the application runs automatic sync on one Mac, so that a
// test can run two "Macs" as two separate processes.
//
//   quillmere-sync-driver --home DIR --support DIR --cloud DIR --machine ID
//                         [--item PRESET]... [--debounce SECONDS]
//
// Each item is one of the preset settings areas, kept in real preference
// files under <home>/Library/Preferences through the live preference store.
// Processes the areas name are never restarted. Every coordinator event is
// written to standard output as one line:
//   event <case> [<item>] [<outcome case> | remote=<case> local=<case> | <failure text>]
// Commands on standard input, one per line: "seed <item>" answers
// "seeded <item> <outcome case>" or "seed-failed <item> <error>". End of input
// (or "quit") stops the coordinator and ends the program. Log lines go to
// standard error.

#include "Platform/Logger.hpp"
#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Engine/ConflictArchive.hpp"
#include "SyncCore/Engine/CoordinatorEvent.hpp"
#include "SyncCore/Engine/CoordinatorOptions.hpp"
#include "SyncCore/Engine/EngineConfig.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Engine/SyncCoordinator.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Modules/DefaultsDomainModule.hpp"
#include "SyncCore/Modules/SettingsPresets.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "SyncCore/Transports/ICloudDriveTransport.hpp"
#include "SyncCore/Transports/LocalFolderDownloader.hpp"
#include "tests/support/RecordingRestarter.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quillmere;

struct Arguments {
    std::filesystem::path home;
    std::filesystem::path support;
    std::filesystem::path cloud;
    std::string machine;
    std::vector<std::string> items;
    double debounce = 0.2;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "quillmere-sync-driver: " << problem << '\n'
              << "usage: quillmere-sync-driver --home DIR --support DIR --cloud DIR --machine ID "
                 "[--item NAME]... [--debounce SECONDS]\n";
    std::exit(2);
}

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) usage("missing value after " + option);
        const std::string value = argv[++i];
        if (option == "--home") {
            arguments.home = value;
        } else if (option == "--support") {
            arguments.support = value;
        } else if (option == "--cloud") {
            arguments.cloud = value;
        } else if (option == "--machine") {
            arguments.machine = value;
        } else if (option == "--item") {
            if (!SettingsPresets::spec(value)) usage("no preset settings area named " + value);
            arguments.items.push_back(value);
        } else if (option == "--debounce") {
            try {
                arguments.debounce = std::stod(value);
            } catch (const std::exception&) {
                usage("invalid debounce " + value);
            }
        } else {
            usage("unknown option " + option);
        }
    }
    if (arguments.home.empty() || arguments.support.empty() || arguments.cloud.empty() || arguments.machine.empty()) {
        usage("--home, --support, --cloud and --machine are required");
    }
    if (arguments.items.empty()) arguments.items.push_back("finder");
    return arguments;
}

// One line per write, whole, whichever thread writes it.
class Output {
public:
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::cout << text << std::endl;
    }

private:
    std::mutex mutex_;
};

std::string oneLine(std::string text) {
    return Logger::escapeControlCharacters(text);
}

std::string eventLine(const CoordinatorEvent& event) {
    std::string line = "event " + std::string(CoordinatorEvent::caseName(event.kind()));
    if (!event.item().empty()) line += " " + event.item();
    if (const auto* local = event.localOutcome()) line += " " + std::string(LocalOutcome::caseName(local->kind()));
    if (const auto* remote = event.remoteOutcome()) line += " " + std::string(RemoteOutcome::caseName(remote->kind()));
    if (const auto* result = event.syncResult()) {
        auto remote = result->remoteOutcome();
        auto local = result->localOutcome();
        line += " remote=" + (remote ? std::string(RemoteOutcome::caseName(remote->kind())) : "failed");
        line += " local=" + (local ? std::string(LocalOutcome::caseName(local->kind())) : result->local ? "failed" : "none");
    }
    if (const auto* failure = event.failure()) line += " " + oneLine(failure->description());
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);
    Output output;
    Logger logger("quillmere-sync-driver", LogLevel::info, std::make_shared<StderrLogHandler>());
    logger.setMetadata("machine", arguments.machine);

    try {
        std::filesystem::create_directories(arguments.cloud);
        auto preferences = std::make_shared<CFPreferencesStore>(
            std::make_shared<PreferencesFiles>(arguments.home, PreferencesFiles::currentHostUUID()));
        SyncModuleList modules;
        EngineConfig config;
        for (const std::string& item : arguments.items) {
            modules.push_back(
                std::make_shared<DefaultsDomainModule>(*SettingsPresets::spec(item), preferences, arguments.home.string()));
            config.enabledItems.insert(item);
        }
        auto transport = ICloudDriveTransport::makeDefault(arguments.cloud, std::make_shared<LocalFolderDownloader>(),
                                                           2.0, logger);
        auto engine = std::make_shared<SyncEngine>(SyncEngine::Parts{
            .machine = MachineID(arguments.machine),
            .modules = modules,
            .transport = transport,
            .stateStore = std::make_shared<FileStateStore>(arguments.support / "state"),
            .archive = ConflictArchive(arguments.support / "conflicts"),
            .config = config,
            .restarter = std::make_shared<testkit::RecordingRestarter>(),
            .postRestartSettle = 0.0,
            .clock = std::make_shared<SystemClock>(),
            .logger = logger,
        });

        CoordinatorOptions options{arguments.debounce, 30.0, std::nullopt, CoordinatorOptions::platformWatcherFactory()};
        auto coordinator = SyncCoordinator::make(engine, options, logger);

        // Events are read from before the start, as the application does.
        std::thread reader([&] {
            while (std::optional<CoordinatorEvent> event = coordinator->events().next()) {
                output.line(eventLine(*event));
            }
        });

        coordinator->start();
        output.line("ready");

        std::string command;
        while (std::getline(std::cin, command)) {
            std::istringstream words(command);
            std::string verb;
            std::string item;
            words >> verb >> item;
            if (verb == "quit") break;
            if (verb == "seed") {
                try {
                    LocalOutcome outcome = engine->seed(item);
                    output.line("seeded " + item + " " + std::string(LocalOutcome::caseName(outcome.kind())));
                } catch (const std::exception& error) {
                    output.line("seed-failed " + item + " " + oneLine(error.what()));
                }
            } else if (!verb.empty()) {
                output.line("unknown-command " + oneLine(verb));
            }
        }

        coordinator->stop();
        reader.join();
        output.line("exited");
        return 0;
    } catch (const std::exception& error) {
        logger.critical(std::string("Driver failed: ") + error.what());
        return 1;
    }
}
