/*
 * Starts the app's services on throwaway home folders and checks what is left on disk, in the log
 * and in the hooks that replace the alert box and the exit. The launch tests put files in place
 * first, since launch reads them, then call AppServices::live; a null result means the start
 * stopped, and the recorder holds what it asked for. The lock, key store and set-aside tests call
 * smaller pieces directly, so that an error number or a clock can be chosen. Some tests run as
 * root and as an ordinary user in different ways, because ownership and permissions act
 * differently on the two.
 */
#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Records/SetAside.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "Platform/ErrorText.hpp"
#include "Platform/LocalAddresses.hpp"
#include "Platform/UserAccount.hpp"
#include "SyncCore/Engine/ConfigStore.hpp"
#include "SyncCore/Engine/KillallRestarter.hpp"
#include "SyncCore/Model/ComputerName.hpp"
#include "SyncCore/Secure/FilePeerKeyStore.hpp"
#include "SyncCore/Secure/KeychainPeerKeyStore.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/App/Core/Services/ServicesFixture.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/OrdinaryUser.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::ServicesHome;
using testkit::TemporaryDirectory;
using testkit::writeFile;

// What a start that can't go on asked for, instead of a box and an exit.
struct LaunchRecorder {
    // Message first, then the longer informative text. The text holds the system's error, a blank
    // line and the advice.
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<std::string> errorLines;
    std::vector<int> exits;
    std::vector<std::pair<std::string, std::string>> informations;

    // The hooks are given by position: alert, error line, exit status, information. The first and
    // last have the same signature, so swapping them would still compile. They capture this
    // object, so the recorder must stay in place for as long as a launch can call them. The exit
    // hook merely notes the status and returns, which is how a stopped launch gets back to the
    // test with a null pointer.
    AppServices::LaunchExit exit() {
        return {[this](const std::string& message, const std::string& informative) {
                    alerts.emplace_back(message, informative);
                },
                [this](const std::string& line) { errorLines.push_back(line); },
                [this](int status) { exits.push_back(status); },
                [this](const std::string& message, const std::string& informative) {
                    informations.emplace_back(message, informative);
                }};
    }
};

// The mask drops the file type bits and keeps the set-id and sticky bits, so comparing with 0700
// also rules those out. stat follows links, so a link reports its target's mode. If stat fails,
// the expectation fails and the zeroed struct gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Whole seconds of the system clock, the unit used in the names of files set aside, so a test can
// take one reading before and one after a launch.
std::int64_t unixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Looks at one level of the folder and returns bare names. They are sorted because a directory
// iterator promises no order. An empty prefix lists everything, which some checks use to prove
// that nothing else was written. A folder that isn't there makes the iterator throw.
std::vector<std::string> namesIn(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the order of logging and takes the error level alone, so the info line about cleared
// temporaries, for one, doesn't upset the counts of errors.
std::vector<std::string> errorMessages(const RecordingLogHandler& log) {
    std::vector<std::string> messages;
    for (const LogRecord& record : log.records()) {
        if (record.level == LogLevel::error) messages.push_back(record.message);
    }
    return messages;
}

// The app's own launch on `home`, its log and what it asked for recorded.
std::shared_ptr<AppServices> launchAt(const fs::path& home, std::shared_ptr<RecordingLogHandler> log,
                                      LaunchRecorder& recorder) {
    // uitest and makeWorld keep their defaults here, so this takes the path of an ordinary start
    // and not that of a simulated world. The recorder is held by reference through its hooks and
    // must outlive the launch. The caller keeps its own pointer to the log handler and reads the
    // records from it afterwards.
    AppServices::LiveOptions options;
    options.home = home;
    options.logHandler = std::move(log);
    options.exit = recorder.exit();
    return AppServices::live(std::move(options));
}

// Each test gets a new home, log and recorder. Calling launch() again within one test starts on
// the same home, which is how a later launch is acted out. Log records and recorded alerts add up
// over those launches unless the test clears them.
class ProductionLaunch : public ::testing::Test {
protected:
    TemporaryDirectory home;
    std::shared_ptr<RecordingLogHandler> log = std::make_shared<RecordingLogHandler>();
    LaunchRecorder recorder;

    // Spelled out here and not taken from the services, so a change in where the app keeps its
    // files makes the tests fail.
    fs::path support() const { return home.path() / "Library/Application Support/Quillmere"; }

    std::shared_ptr<AppServices> launch() { return launchAt(home.path(), log, recorder); }
};

// Covers the whole state after a first start: the identity and configuration exist, while
// peers.json does not until a pairing code is asked for at the end.
TEST_F(ProductionLaunch, FirstLaunchMakesAPrivateSupportFolderWithNoAreaEnabledAndANewIdentity) {
    const auto services = launch();
    ASSERT_NE(services, nullptr);
    EXPECT_TRUE(recorder.alerts.empty());
    EXPECT_TRUE(recorder.exits.empty());

    // The folder must be private by its own mode, whatever the umask of the test run.
    EXPECT_EQ(modeOf(support()), 0700u);
    EXPECT_EQ(ConfigStore(support()).loadOrCreate(), (EngineConfig{}));
    EXPECT_TRUE(fs::exists(support() / "machine.json"));
    EXPECT_FALSE(fs::exists(support() / "peers.json"));
    EXPECT_TRUE(services->pairing()->peers().empty());
    EXPECT_TRUE(errorMessages(*log).empty());

    const AppServices::Parts& parts = services->parts();
    // Had the launch not saved its identity, loadOrCreate would make a new one here and the two
    // would differ.
    EXPECT_EQ(parts.machineID, MachineID::loadOrCreate(support()));
    EXPECT_EQ(parts.machineName, ComputerName::current());
    EXPECT_EQ(parts.home, home.path());
    EXPECT_EQ(parts.supportDirectory.path, support());
    EXPECT_EQ(parts.iCloudRoot.path, home.path() / "Library/Mobile Documents/com~apple~CloudDocs/Quillmere");
    // The iCloud folder is no more than a path so far. Launch must not create anything along it.
    EXPECT_FALSE(fs::exists(home.path() / "Library/Mobile Documents"));
    EXPECT_EQ(parts.preferredPort, 47831);
    EXPECT_FALSE(parts.loopbackOnly);
    // A Mac without discovery is told this computer's own addresses.
    EXPECT_EQ(parts.interfaceAddresses(), LocalAddresses::ofInterfaces());
    EXPECT_EQ(parts.settle, 1.5);
    EXPECT_EQ(parts.logger.label(), "velmora.app");
    EXPECT_EQ(parts.logger.level(), LogLevel::info);
    EXPECT_FALSE(parts.caskCatalog.has_value());
    EXPECT_EQ(parts.scanner.systemRoot(), fs::path("/Applications"));
    EXPECT_EQ(parts.scanner.userRoot(), home.path() / "Applications");
    // The preferred port above is just a wish: no server exists after launch, so the port in use
    // is still 0.
    EXPECT_EQ(services->port(), 0);
    EXPECT_EQ(services->server(), nullptr);

    // Outside the simulated worlds the keys go to the system key store of this home.
    const auto* keychain = dynamic_cast<const KeychainPeerKeyStore*>(services->peerKeys().get());
    // An assertion, not an expectation, because the cast gives null for any other store and the
    // next lines use the pointer.
    ASSERT_NE(keychain, nullptr);
    EXPECT_EQ(keychain->service(), "com.mossgrange.quillmere");
    EXPECT_EQ(keychain->fileURL().parent_path(), home.path() / "Library/Keychains");

    // The pairing state is a secret: readable by its owner only from its first write.
    EXPECT_EQ(services->pairing()->currentCode(Date{std::chrono::milliseconds{1'767'225'600'000}}).size(), 8u);
    EXPECT_EQ(modeOf(support() / "peers.json"), 0600u);
}

// A damaged key file is treated unlike a damaged machine.json or peers.json: the launch goes on,
// but the file is neither renamed nor replaced. The text in the log and the one from
// keyStoreDamage() must be the same.
TEST_F(ProductionLaunch, ADamagedKeyFileIsLoggedOnceAsAnErrorNamingItAndLeftInPlace) {
    const fs::path keys = home.path() / "Library/Keychains/com.mossgrange.quillmere.json";
    writeFile(keys, "not json at all");
    const auto services = launch();
    ASSERT_NE(services, nullptr);
    EXPECT_TRUE(recorder.alerts.empty());
    const std::vector<std::string> errors = errorMessages(*log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], AppServices::damagedKeyFileText(keys));
    EXPECT_NE(errors[0].find(keys.string()), std::string::npos);
    EXPECT_EQ(services->keyStoreDamage(), errors[0]);
    EXPECT_EQ(readFile(keys), "not json at all");

    // Readable keys, or none yet, are no news.
    const char* const contents[] = {"{}", nullptr};
    // The null pointer stands for no key file at all, and "{}" for a readable one without keys.
    // Both must leave keyStoreDamage() empty.
    for (const char* content : contents) {
        if (content) writeFile(keys, content);
        else fs::remove(keys);
        // The log is shared by the launches of this test, so the error of the first one has to go
        // before the next is counted.
        log->clear();
        // The first services are still alive here, so a second launch in the same process must not
        // be turned away by the lock of the first.
        const auto again = launch();
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->keyStoreDamage().has_value());
        EXPECT_TRUE(errorMessages(*log).empty());
    }
}

// On this system there is no Dock, Finder or SystemUIServer: applying an area
// restarts nothing and never signals a process by one of those names.
TEST_F(ProductionLaunch, TheProcessRestarterOfThisSystemRunsNoKillall) {
    const auto services = launch();
    ASSERT_NE(services, nullptr);
    const std::shared_ptr<ProcessRestarter>& restarter = services->parts().restarter;
    // The class itself is checked, since applying an area just to see that no process gets a
    // signal would prove little on a system that has none of them.
    EXPECT_EQ(std::dynamic_pointer_cast<KillallRestarter>(restarter), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<AbsentProcessRestarter>(restarter), nullptr);
}

// moduleList() is what automatic sync offers, while parts().modules holds every area, also those
// that need administrator rights.
TEST_F(ProductionLaunch, AutomaticSyncIsOfferedOnlyForAreasThatNeedNoAdministratorRights) {
    const auto services = launch();
    ASSERT_NE(services, nullptr);
    std::vector<std::string> ids;
    for (const ModuleInfo& info : services->moduleList()) ids.push_back(info.id);
    // Exactly three fewer, together with the three names checked below, means that these areas are
    // left out and no others. An area that needs administrator rights and is added later must
    // change both the number and the list of names.
    EXPECT_EQ(ids.size(), services->parts().modules.size() - 3);
    for (const std::string admin : {"energy", "sharing", "startup"}) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), admin), 0) << admin;
    }
    // The order counts too: leaving areas out must not move the first one.
    EXPECT_EQ(ids.front(), "dock");
}

TEST_F(ProductionLaunch, ALaterLaunchKeepsTheIdentityAndTheUsersChoices) {
    // The services returned here are gone at the end of this statement, so the identity is copied
    // and not held by reference.
    const MachineID first = launch()->parts().machineID;
    // Written between two launches as a user's choice would be. The second launch must load it and
    // not put the defaults over it.
    ConfigStore(support()).save(EngineConfig{{"dock", "finder"}, {}});

    const auto again = launch();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->parts().machineID, first);
    EXPECT_EQ(ConfigStore(support()).loadOrCreate(), (EngineConfig{{"dock", "finder"}, {}}));
}

// Setting the mode at creation isn't enough: the folder exists already with 0755, so the launch
// has to tighten one it didn't make.
TEST_F(ProductionLaunch, ASupportFolderLeftOpenIsClosedToItsOwner) {
    fs::create_directories(support());
    fs::permissions(support(), fs::perms(0755));
    ASSERT_NE(launch(), nullptr);
    EXPECT_EQ(modeOf(support()), 0700u);
}

// Unlike the identity and the pairings, a configuration that can't be parsed is not set aside. It
// keeps its name and its bytes, and the launch goes on without an alert, so the user's text isn't
// lost to defaults.
TEST_F(ProductionLaunch, AnUnreadableConfigurationIsLeftAsItIs) {
    fs::create_directories(support());
    writeFile(support() / "config.json", "{ not json");
    const auto services = launch();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(readFile(support() / "config.json"), "{ not json");
    EXPECT_TRUE(recorder.alerts.empty());
}

TEST_F(ProductionLaunch, ADamagedIdentityIsSetAsideWithOneErrorLineAndReplaced) {
    fs::create_directories(support());
    writeFile(support() / "machine.json", "this is not JSON");
    // This launch uses the real clock, so the exact name of the file set aside can't be known
    // beforehand. The two readings bracket it, with both ends allowed.
    const std::int64_t before = unixSeconds();
    const auto services = launch();
    const std::int64_t after = unixSeconds();
    ASSERT_NE(services, nullptr);
    EXPECT_TRUE(recorder.alerts.empty());

    const std::vector<std::string> asides = namesIn(support(), "machine.json.corrupt-");
    ASSERT_EQ(asides.size(), 1u);
    // Cuts off the prefix and reads the rest as a number: "machine.json.corrupt-1700000000" gives
    // 1700000000. The assertion before it makes asides[0] valid.
    const std::int64_t seconds = std::stoll(asides[0].substr(std::string("machine.json.corrupt-").size()));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(readFile(support() / asides[0]), "this is not JSON");

    // The replacement must be on disk as well as in memory, or the next launch would take yet
    // another identity.
    EXPECT_EQ(services->parts().machineID, MachineID::loadOrCreate(support()));
    const std::vector<std::string> errors = errorMessages(*log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with(
        "machine.json was unreadable and has been set aside; this Mac has a new identity: "))
        << errors[0];
    EXPECT_NE(errors[0].find("machine.json"), std::string::npos);
}

// On a display the box is gone once closed: the log keeps why the launch stopped.
TEST_F(ProductionLaunch, WhyTheLaunchStoppedIsLoggedAsWellAsShown) {
    // A plain file at Library makes every path below it fail with "Not a directory". Unlike a
    // folder without write permission, this stops root as well, so the test needs no special user.
    writeFile(home.path() / "Library", "a file where a folder belongs");
    EXPECT_EQ(launch(), nullptr);
    ASSERT_EQ(recorder.alerts.size(), 1u);
    std::vector<LogRecord> stops;
    for (const LogRecord& record : log->records()) {
        // The stop message is fixed text and the cause is kept apart in the metadata, so the line
        // can be found by comparing the whole message.
        if (record.message == AppServices::launchFailureMessage()) stops.push_back(record);
    }
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].level, LogLevel::error);
    // Asserted first, because at() throws when the key isn't there.
    ASSERT_TRUE(stops[0].metadata.contains("error"));
    const std::string& why = stops[0].metadata.at("error");
    EXPECT_NE(why.find("Not a directory"), std::string::npos) << why;
    // Alert and log must give the same cause. Without a system error number the function gives the
    // general advice, which is also what this failure gets.
    EXPECT_EQ(recorder.alerts[0].second, AppServices::launchFailureInformative(why));
}

// Fixes the exact title and closing advice the user sees, along with the exit status.
TEST_F(ProductionLaunch, ASupportFolderThatCantBeMadeShowsTheAlertAndExitsWithStatusOne) {
    writeFile(home.path() / "Library", "a file where a folder belongs");
    EXPECT_EQ(launch(), nullptr);
    ASSERT_EQ(recorder.alerts.size(), 1u);
    EXPECT_EQ(recorder.alerts[0].first, "Quillmere couldn\u2019t start");
    const std::string& informative = recorder.alerts[0].second;
    // The text begins with the system's error, which names a temporary path, so just the fixed end
    // is compared.
    EXPECT_TRUE(informative.ends_with("\n\nIts files are in Library/Application Support/Quillmere in your home "
                                      "folder. Moving that folder aside lets Quillmere start fresh."))
        << informative;
    EXPECT_NE(informative.find("Library"), std::string::npos);
    EXPECT_EQ(recorder.exits, std::vector<int>{1});
    EXPECT_TRUE(recorder.errorLines.empty());
}

// Moving the folder aside frees no space, and starting fresh means pairing
// every Mac again: a full disk or a spent quota is told to free space,
// whichever file the launch was writing. The error itself stays as it was.
TEST(LaunchFailureAdvice, FollowsTheSystemsErrorBehindTheFailure) {
    // Ends without punctuation, because the cases go on in two ways: with a comma and the state of
    // the disk or quota, or with a full stop and the general advice.
    const std::string files = "Its files are in Library/Application Support/Quillmere in your home folder";
    const struct {
        const char* name;
        std::optional<int> systemError;
        std::string advice;
    } cases[] = {
        {"full disk", ENOSPC,
         files + ", on a disk that is full. Free some space on that disk, then open Quillmere again."},
        {"spent quota", EDQUOT,
         files + ", and your disk quota there is used up. Free some space within your quota (or ask for a larger "
                 "one), then open Quillmere again."},
        {"another cause", EACCES, files + ". Moving that folder aside lets Quillmere start fresh."},
        {"no known cause", std::nullopt, files + ". Moving that folder aside lets Quillmere start fresh."},
    };
    // The same text, with "No space left on device" in it, is used for every case, also for EACCES
    // and for no number. So the advice has to follow the error number and not words found in the
    // message.
    const std::string error =
        "I/O error at /h/Library/Application Support/Quillmere/config.json: No space left on device";
    for (const auto& c : cases) {
        EXPECT_EQ(AppServices::launchFailureInformative(error, c.systemError), error + "\n\n" + c.advice) << c.name;
    }
}

// Launch reads the support folder's files before it looks at them; whatever
// stands where one belongs must still end as it always did.
TEST_F(ProductionLaunch, WhatStandsWhereASupportFileBelongsIsHandledAsEver) {
    // One row of the table run by the loop below: arrange builds the odd state in a home that is
    // still empty, the launch runs, and check looks at what is left. alertHolds also decides which
    // outcome is expected. If it is set, the launch must give null, one alert and exit status 1.
    struct Case {
        std::string name;
        std::function<void(const fs::path& support)> arrange;
        std::string alertHolds;                // empty: launch goes on
        std::vector<std::string> errorsBegin;  // one per error line, in order
        std::function<void(const fs::path& support)> check;
    };
    const std::string identityLine =
        "machine.json was unreadable and has been set aside; this Mac has a new identity: ";
    const std::string pairingLine = "peers.json was unreadable and has been set aside; paired Macs must pair again: ";
    // Expects exactly one file set aside for this name and returns its path. It returns a value,
    // so it can't use an ASSERT, which needs a void function. With none found it notes the failure
    // and gives an empty path instead of reading past the end.
    const auto onlyAside = [](const fs::path& support, const std::string& name) {
        const std::vector<std::string> asides = namesIn(support, name + ".corrupt-");
        EXPECT_EQ(asides.size(), 1u) << name;
        return asides.empty() ? fs::path() : support / asides[0];
    };
    const std::vector<Case> cases{
        {"the support folder is a file",
         [](const fs::path& support) {
             // Just the parent is made, since the place of the support folder itself must be free
             // for the file.
             fs::create_directories(support.parent_path());
             writeFile(support, "not a folder");
         },
         "Not a directory",
         {},
         [](const fs::path& support) { EXPECT_EQ(readFile(support), "not a folder"); }},
        {"the support folder is a broken link",
         [](const fs::path& support) {
             // The target is never made. The launch must stop without replacing the link and
             // without creating the folder it points to.
             fs::create_directories(support.parent_path());
             fs::create_symlink(support.parent_path() / "gone", support);
         },
         "Not a directory",
         {},
         [](const fs::path& support) {
             EXPECT_TRUE(fs::is_symlink(support));
             EXPECT_FALSE(fs::exists(support.parent_path() / "gone"));
         }},
        {"the support folder is a link to a folder",
         [](const fs::path& support) {
             // A link that leads to a real folder is accepted. The link stays, and the files land
             // in the folder behind it.
             fs::create_directories(support.parent_path() / "Elsewhere");
             fs::create_symlink(support.parent_path() / "Elsewhere", support);
         },
         "",
         {},
         [](const fs::path& support) {
             EXPECT_TRUE(fs::is_symlink(support));
             EXPECT_TRUE(fs::is_regular_file(support.parent_path() / "Elsewhere/machine.json"));
             EXPECT_TRUE(fs::is_regular_file(support.parent_path() / "Elsewhere/config.json"));
         }},
        // A second copy could write the same files: the launch stops and says
        // what to do, and nothing else is written.
        {"the lock file is a folder",
         [](const fs::path& support) { fs::create_directories(support / "quillmere.lock"); },
         "something other than a file stands at ",
         {},
         [](const fs::path& support) {
             EXPECT_TRUE(fs::is_directory(support / "quillmere.lock"));
             // The empty prefix lists the whole folder, so this shows that the launch stopped
             // before it wrote an identity or a configuration.
             EXPECT_EQ(namesIn(support, ""), std::vector<std::string>{"quillmere.lock"});
         }},
        {"the lock file is a link",
         [](const fs::path& support) {
             fs::create_directories(support);
             // The link's target exists and is an ordinary file, so the launch refuses the link as
             // such and not a failed lookup. Its text is the one for ELOOP, which open gives when
             // told not to follow a final link.
             writeFile(support / "elsewhere", "");
             fs::create_symlink(support / "elsewhere", support / "quillmere.lock");
         },
         "quillmere.lock (Too many levels of symbolic links). Remove it, then open Quillmere again.",
         {},
         [](const fs::path& support) {
             EXPECT_TRUE(fs::is_symlink(support / "quillmere.lock"));
             EXPECT_EQ(readFile(support / "elsewhere"), "");
         }},
        // What the system refuses to read is no damaged record: the launch
        // stops on it, and nothing is moved or made in its place.
        {"machine.json is a folder",
         [](const fs::path& support) { fs::create_directories(support / "machine.json" / "inside"); },
         "machine.json: Is a directory",
         {},
         [](const fs::path& support) {
             EXPECT_TRUE(fs::is_directory(support / "machine.json" / "inside"));
             // The dot at the end matters: it matches any name made from machine.json by adding to
             // it, such as machine.json.corrupt-1700000000, but not machine.json itself.
             EXPECT_TRUE(namesIn(support, "machine.json.").empty());
         }},
        {"machine.json is a pipe no one writes to",
         [](const fs::path& support) {
             fs::create_directories(support);
             // Opening a pipe for reading normally waits until someone opens it for writing. A
             // launch that read this path in the ordinary way would hang the test instead of
             // failing it.
             ASSERT_EQ(::mkfifo((support / "machine.json").c_str(), 0600), 0);
         },
         "",
         {identityLine},
         [&](const fs::path& support) {
             // The aside must itself be a pipe, which shows that it was renamed and not copied. A
             // new, regular machine.json then takes its old place.
             EXPECT_EQ(fs::status(onlyAside(support, "machine.json")).type(), fs::file_type::fifo);
             EXPECT_TRUE(fs::is_regular_file(support / "machine.json"));
         }},
        {"machine.json is a broken link",
         [](const fs::path& support) {
             fs::create_directories(support);
             // Differs from the same case for peers.json further down, where the launch stops: an
             // identity can be made anew, while lost pairings would have to be made again by hand.
             fs::create_symlink(support / "gone.json", support / "machine.json");
         },
         "",
         {},
         [](const fs::path& support) {
             // Nothing to read is a first launch: the identity is written in the link's place.
             EXPECT_FALSE(fs::is_symlink(support / "machine.json"));
             EXPECT_TRUE(fs::is_regular_file(support / "machine.json"));
             EXPECT_TRUE(namesIn(support, "machine.json.corrupt-").empty());
         }},
        // A link whose file is gone (on a disk not mounted, say) may lead to
        // the pairings again later: it stays, and so does every pairing.
        {"peers.json is a broken link",
         [](const fs::path& support) {
             fs::create_directories(support);
             fs::create_symlink(support / "gone.json", support / "peers.json");
         },
         "peers.json: No such file or directory",
         {},
         [](const fs::path& support) {
             EXPECT_TRUE(fs::is_symlink(support / "peers.json"));
             EXPECT_TRUE(namesIn(support, "peers.json.").empty());
         }},
        {"peers.json is a folder",
         [](const fs::path& support) { fs::create_directories(support / "peers.json" / "inside"); },
         "peers.json: Is a directory",
         {},
         [](const fs::path& support) {
             // The inner folder makes this one non-empty, so it can't be removed by a plain rmdir
             // or replaced by a rename unnoticed.
             EXPECT_TRUE(fs::is_directory(support / "peers.json" / "inside"));
             EXPECT_TRUE(namesIn(support, "peers.json.").empty());
         }},
        {"peers.json is a pipe no one writes to",
         [](const fs::path& support) {
             fs::create_directories(support);
             ASSERT_EQ(::mkfifo((support / "peers.json").c_str(), 0600), 0);
         },
         "",
         {pairingLine},
         [&](const fs::path& support) {
             EXPECT_EQ(fs::status(onlyAside(support, "peers.json")).type(), fs::file_type::fifo);
             // No new file follows at once, unlike for the identity. Having no peers.json simply
             // means that nothing is paired.
             EXPECT_FALSE(fs::exists(support / "peers.json"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Home, log and recorder are new for each case, so the counts below belong to one launch.
        // The services are declared later than caseHome and are therefore released before it.
        TemporaryDirectory caseHome;
        auto caseLog = std::make_shared<RecordingLogHandler>();
        LaunchRecorder caseRecorder;
        const fs::path caseSupport = caseHome.path() / "Library/Application Support/Quillmere";
        c.arrange(caseSupport);
        const auto services = launchAt(caseHome.path(), caseLog, caseRecorder);

        if (c.alertHolds.empty()) {
            EXPECT_NE(services, nullptr);
            EXPECT_TRUE(caseRecorder.alerts.empty());
            EXPECT_TRUE(caseRecorder.exits.empty());
        } else {
            EXPECT_EQ(services, nullptr);
            // A failed assertion ends the whole test, and later cases then don't run. The trace
            // above tells which case it was.
            ASSERT_EQ(caseRecorder.alerts.size(), 1u);
            EXPECT_NE(caseRecorder.alerts[0].second.find(c.alertHolds), std::string::npos)
                << caseRecorder.alerts[0].second;
            EXPECT_EQ(caseRecorder.exits, std::vector<int>{1});
        }
        // Not const, because the launch's own stop message is taken out below. What remains are
        // the lines about damaged files, to be matched one to one with errorsBegin.
        std::vector<std::string> errors = errorMessages(*caseLog);
        // A launch that stops says so in the log too.
        EXPECT_EQ(std::erase(errors, AppServices::launchFailureMessage()), c.alertHolds.empty() ? 0u : 1u);
        // The sizes are settled first, so the loop can index both lists with the same counter.
        ASSERT_EQ(errors.size(), c.errorsBegin.size());
        for (std::size_t i = 0; i < errors.size(); ++i)
            EXPECT_TRUE(errors[i].starts_with(c.errorsBegin[i])) << errors[i];
        c.check(caseSupport);
    }
}

// A file its owner may not read is no damaged one: the launch stops on the
// system's refusal, with the advice for it, and the file stays as it was.
TEST(ProductionLaunchAsAnOrdinaryUser, AFileThatMayNotBeReadStopsTheLaunchAndStays) {
    // Permissions don't bind the superuser: as root, run as an ordinary user.
    if (testkit::rerunAsOrdinaryUser()) return;
    // Both files are needed for a launch, but they are read by different stores, so each has to
    // pass on the system's refusal by itself.
    for (const std::string name : {"machine.json", "peers.json"}) {
        SCOPED_TRACE(name);
        TemporaryDirectory caseHome;
        auto caseLog = std::make_shared<RecordingLogHandler>();
        LaunchRecorder caseRecorder;
        // A launch before makes every file whole; only this one is then shut.
        ASSERT_NE(launchAt(caseHome.path(), caseLog, caseRecorder), nullptr);
        const fs::path support = caseHome.path() / "Library/Application Support/Quillmere";
        const fs::path file = support / name;
        // A launch writes machine.json but no peers.json. An empty pairing file is written in the
        // store's own format, so that the missing permission is the one thing wrong with it.
        if (!fs::exists(file)) writeFile(file, PairingStore::encode({}));
        const std::string before = readFile(file);
        fs::permissions(file, fs::perms::none);

        // Log and recorder are the ones from the good launch before. That one must have left no
        // alert and no exit, or the counts of one below would fail.
        EXPECT_EQ(launchAt(caseHome.path(), caseLog, caseRecorder), nullptr);
        ASSERT_EQ(caseRecorder.alerts.size(), 1u);
        const std::string& informative = caseRecorder.alerts[0].second;
        EXPECT_NE(informative.find(name + ": Permission denied"), std::string::npos) << informative;
        EXPECT_TRUE(informative.ends_with("Moving that folder aside lets Quillmere start fresh.")) << informative;
        EXPECT_EQ(caseRecorder.exits, std::vector<int>{1});
        // The owner needs the rights back before the content can be compared.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(readFile(file), before);
        EXPECT_TRUE(namesIn(support, name + ".corrupt-").empty());
    }
}

// The lock's own failure goes along with the launch's, so that the advice
// can follow the system's error behind it.
TEST(LockFileText, TheLaunchStopsWithTheLocksSystemErrorInside) {
    TemporaryDirectory home;
    // A folder where the lock file belongs makes the lock fail with EISDIR, for root as well.
    fs::create_directory(home / AppServices::lockFileName);
    std::exception_ptr failure;
    try {
        AppServices::holdFilesFolder(home.path());
    } catch (const FilesFolderUnlockable&) {
        // Keeps the whole exception, with whatever is nested in it, beyond the catch block. An
        // exception of another type isn't caught and fails the test. If none is thrown, the
        // pointer stays null and the assertion below reports it.
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    // The number must still be found behind the outer error, since the launch picks its advice by
    // it.
    EXPECT_EQ(systemErrorNumber(failure), EISDIR);
    EXPECT_TRUE(describe(failure).starts_with("Quillmere can\u2019t lock its files against a second copy: "))
        << describe(failure);
}

// Only root's file is put down to a launch with `sudo`.
TEST(LockFileText, AFileOfAnotherOrdinaryUserIsNamedByItsOwnerAlone) {
    TemporaryDirectory home;
    const fs::path lock = home.path() / AppServices::lockFileName;
    writeFile(lock, "");
    // The owner has to be really changed, because the text is worked out from the file on disk.
    // That takes root, so the test is skipped for others.
    if (::chown(lock.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only the superuser can give a file away";
    // Built directly from an error number, the path and whether the file had been opened, so no
    // lock is tried. EACCES alone doesn't tell whose file it is; the obstacle also depends on the
    // owner.
    const InstanceLock::Unavailable error(EACCES, lock, false);
    ASSERT_EQ(error.obstacle(), InstanceLock::Unavailable::Obstacle::otherOwner);
    EXPECT_EQ(AppServices::lockUnavailableText(error),
              "Quillmere can\u2019t lock its files against a second copy: " + lock.string() + " belongs to " +
                  UserAccount::nameOf(65534) + " and can\u2019t be opened (Permission denied). Remove that file, then "
                  "open Quillmere again.");
}

// What to do depends on why the lock couldn't be taken: only a file that is
// there and in the way is to be removed.
TEST(LockFileText, TheAdviceFitsWhatStoppedTheLock) {
    using Obstacle = InstanceLock::Unavailable::Obstacle;
    TemporaryDirectory home;
    const fs::path lock = home.path() / AppServices::lockFileName;
    const std::string folder = home.path().string();
    // The two usual arrangements: nothing at the lock's path, or a file there that belongs to the
    // user running the test.
    const auto nothing = [](const fs::path&) {};
    const auto ownFile = [](const fs::path& file) { writeFile(file, ""); };
    struct Case {
        const char* name;
        int error;
        // Tells a failure to open from a failure to lock. With EIO, true gives "can't be locked",
        // while false with no file there gives "can't be created".
        bool opened;
        std::function<void(const fs::path&)> arrange;
        Obstacle obstacle;
        // Pieces that must all occur in the text. They leave out what is the same in every case,
        // which the loop checks by itself.
        std::vector<std::string> says;
    };
    // The two rows for a full disk differ just in whether an old lock file is there. Both must
    // give diskFull and advise freeing space, since removing the file wouldn't help.
    const std::vector<Case> cases{
        {"a full disk", ENOSPC, false, nothing, Obstacle::diskFull,
         {"the disk that holds " + folder + " is full (No space left on device). Free some space on it"}},
        {"a full disk under an old file", ENOSPC, false, ownFile, Obstacle::diskFull, {"Free some space on it"}},
        {"a quota used up", EDQUOT, false, nothing, Obstacle::quotaExceeded,
         {"your disk quota on the disk that holds " + folder + " is used up (Disk quota exceeded)",
          "Free some space within your quota"}},
        {"no descriptor left for the process", EMFILE, false, ownFile, Obstacle::processOutOfFiles,
         {lock.string() + " can\u2019t be opened: Quillmere may open no more files (Too many open files)",
          "ulimit -n"}},
        {"no descriptor left in the system", ENFILE, false, nothing, Obstacle::systemOutOfFiles,
         {"the system may open no more files (Too many open files in system). Quit some other programs"}},
        {"a disk failing to lock", EIO, true, ownFile, Obstacle::none,
         {lock.string() + " can\u2019t be locked (Input/output error). Open Quillmere again once that is put right."}},
        {"a disk failing to make the file", EIO, false, nothing, Obstacle::none,
         {lock.string() + " can\u2019t be created (Input/output error)"}},
        {"a file system without locks", ENOLCK, true, ownFile, Obstacle::lockingRefused, {"lock service"}},
        {"a file system that can't lock", ENOTSUP, true, ownFile, Obstacle::lockingRefused, {"lock service"}},
        {"an own file closed to its owner", EACCES, false, ownFile, Obstacle::unopenableFile,
         {lock.string() + " can\u2019t be opened (Permission denied). Remove that file"}},
        {"a folder in its place", EISDIR, false, [](const fs::path& file) { fs::create_directory(file); },
         Obstacle::notAFile, {"something other than a file stands at " + lock.string(), "Remove it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a file or a folder at this path, and the next one may need
        // it empty.
        fs::remove_all(lock);
        c.arrange(lock);
        const InstanceLock::Unavailable error(c.error, lock, c.opened);
        EXPECT_EQ(error.obstacle(), c.obstacle);
        const std::string text = AppServices::lockUnavailableText(error);
        EXPECT_TRUE(text.starts_with("Quillmere can\u2019t lock its files against a second copy: ")) << text;
        EXPECT_TRUE(text.ends_with("open Quillmere again.") || text.ends_with("once that is put right.")) << text;
        for (const std::string& said : c.says) EXPECT_NE(text.find(said), std::string::npos) << text;
        // Worked out from the obstacle and compared both ways: the text must tell the user to
        // remove something in these two cases and must not in the others of the table.
        const bool removeAdvised = c.obstacle == Obstacle::unopenableFile || c.obstacle == Obstacle::notAFile;
        EXPECT_EQ(text.find("Remove") != std::string::npos, removeAdvised) << text;
    }

    // Another account's file: as root, one given away; otherwise one that is root's.
    fs::remove_all(lock);
    writeFile(lock, "");
    // Root gives the file away. An ordinary user can't, so /etc/passwd serves as a file that
    // someone else owns. It is merely named in the error, and the launch isn't run on it.
    const fs::path othersFile = ::geteuid() == 0 && ::chown(lock.c_str(), 65534, 65534) == 0 ? lock : "/etc/passwd";
    const InstanceLock::Unavailable error(EACCES, othersFile, false);
    EXPECT_EQ(error.obstacle(), Obstacle::otherOwner);
    const std::string text = AppServices::lockUnavailableText(error);
    // The owner's name is left open here, because it depends on which of the two files was used.
    EXPECT_NE(text.find(othersFile.string() + " belongs to "), std::string::npos) << text;
    EXPECT_NE(text.find("(Permission denied). Remove that file, then open Quillmere again."), std::string::npos)
        << text;
}

// ---------------------------------------------------------------------------
// A write cut short (a kill, a forced end) leaves its temporary file, as large
// as the file it was replacing.

// A temporary as our whole-file writes name it.
fs::path leaveTemporary(const fs::path& folder, const std::string& of, const std::string& suffix = "0123456789abcdef") {
    // Makes the folder too, so a caller can name places that no launch has made yet. For
    // progress.json and the default suffix the name is ".progress.json.tmp-0123456789abcdef". The
    // content has no meaning; it just gives the file some size.
    fs::create_directories(folder);
    const fs::path file = folder / ("." + of + ".tmp-" + suffix);
    writeFile(file, std::string(4096, 'x'));
    return file;
}

// Outside the support folder the lock says nothing about who is writing, so age has to decide
// there. Two minutes puts a file past the limit of about one minute that the kept files below rely
// on. The time comes from the file clock, which last_write_time expects.
void ageByTwoMinutes(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(2));
}

TEST_F(ProductionLaunch, WritesCutShortLeaveNothingBehindTheNextLaunch) {
    const fs::path folder = support();
    // Left just now, by the copy that ended: no copy is at work while the lock is held.
    const std::vector<fs::path> leftovers{
        leaveTemporary(folder, "progress.json"),
        leaveTemporary(folder, "activity.json", "9999-0"),
        leaveTemporary(folder, "peers.json"),
        leaveTemporary(folder, "config.json"),
        leaveTemporary(folder / "modules", "dock.json"),
        leaveTemporary(folder / "peer-keys", "peer-keys.json"),
        leaveTemporary(folder / "state", "dock.json"),
        leaveTemporary(folder / "conflicts" / "dock", "20260301T081530Z-3F2504E0-4F89-11D3-9A0C-0305E82C3301.json"),
    };
    // The two files outside the support folder are aged, since a new one there might belong to a
    // write still going on.
    const fs::path oldPreferences = leaveTemporary(home.path() / "Library/Preferences", "com.apple.dock.plist");
    ageByTwoMinutes(oldPreferences);
    const fs::path oldKey = leaveTemporary(home.path() / "Library/Keychains", "com.mossgrange.quillmere.json");
    ageByTwoMinutes(oldKey);
    // Not ours, not as we name them, or perhaps still being written.
    TemporaryDirectory outside;
    writeFile(outside / "target", "kept");
    fs::create_directories(folder / "conflicts");
    // The second kept file is written through this link, so it really lies in the outside folder.
    // If the cleaning followed links, that file would be deleted.
    fs::create_symlink(outside.path(), folder / "conflicts" / "linked");
    // The order matters: the line below the list picks the fourth and fifth by index to age them.
    // The third must stay new, as its age is its sole protection.
    const std::vector<fs::path> kept{
        leaveTemporary(folder, "progress.json", "not-ours"),
        leaveTemporary(folder / "conflicts" / "linked", "x.json"),
        leaveTemporary(home.path() / "Library/Preferences", "com.apple.finder.plist"),  // a minute old at most
        leaveTemporary(home.path() / "Library/Preferences", "notes.txt"),
        leaveTemporary(home.path() / "Library/Keychains", "login.keychain-db"),
    };
    // Old enough to be cleared by age, so what saves these two is that their names are not among
    // those the app writes.
    for (const fs::path& file : {kept[3], kept[4]}) ageByTwoMinutes(file);
    // Has the very name of a temporary but is a link. It must stay, and the file it points to must
    // not be emptied or removed through it.
    fs::create_symlink(outside / "target", folder / ".machine.json.tmp-0123456789abcdef");

    ASSERT_NE(launch(), nullptr);
    for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(oldPreferences));
    EXPECT_FALSE(fs::exists(oldKey));
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    // Asked of the link itself, because exists() would follow it and tell about the target.
    EXPECT_TRUE(fs::is_symlink(folder / ".machine.json.tmp-0123456789abcdef"));
    EXPECT_EQ(readFile(outside / "target"), "kept");
    EXPECT_TRUE(log->contains(LogLevel::info, AppServices::interruptedWritesMessage));
}

// Another copy of the program as far as the lock can tell: a process that
// holds the folder's lock until it is let go, or until this one ends.
class LockHoldingCopy {
public:
    // Two pipes join the processes. On the first the child sends one byte that tells whether it
    // got the lock, so holds() is settled when the constructor returns. The second carries no
    // data: the child waits on it until this side closes it. If a pipe can't be made, nothing is
    // forked and holds() stays false.
    explicit LockHoldingCopy(const fs::path& lock) {
        int ready[2] = {-1, -1};
        int release[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
        // Taken before the fork, so the child has the plain pointer ready and needn't work with
        // the path object.
        const char* file = lock.c_str();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe after a fork, until it ends. Its copy
            // of the releasing end goes, so that the test's closing is seen.
            ::close(release[1]);
            ::close(ready[0]);
            // A flock lock belongs to the open file, so the child's own open makes it a rival to
            // the test process. LOCK_NB makes it answer 'n' at once when the lock is taken, where
            // it would otherwise wait and leave the parent waiting too.
            const int fd = ::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            if (::write(ready[1], &held, 1) == 1) {
                char ignored = 0;
                // Returns once the test lets go, or ends: the writing end closes.
                (void)!::read(release[0], &ignored, 1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // The one end the parent keeps. Closing it is the signal to let go, and the system closes
        // it as well if the test process dies.
        release_ = release[1];
        char held = 'n';
        // The child answers at once, or ends and closes its end.
        holds_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    // The order is fixed: the child ends after it sees the pipe closed, so waiting for it first
    // would never return. Once waitpid is back, the child is gone and its lock with it.
    ~LockHoldingCopy() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    LockHoldingCopy(const LockHoldingCopy&) = delete;
    LockHoldingCopy& operator=(const LockHoldingCopy&) = delete;
    bool holds() const { return holds_; }

private:
    // Values of -1 mean that there is no child to wait for and no pipe to close, as after a
    // constructor that gave up early.
    pid_t pid_ = -1;
    int release_ = -1;
    bool holds_ = false;
};

TEST_F(ProductionLaunch, ACopyThatFindsAnotherRunningLeavesItsTemporariesAlone) {
    fs::create_directories(support());
    // The child creates the lock file if need be, but not its folder, so that is made first. The
    // object lives to the end of the test and holds the lock during the launch.
    const LockHoldingCopy other(support() / AppServices::lockFileName);
    ASSERT_TRUE(other.holds());
    // Being written by the copy that runs, for all this one can tell.
    const fs::path inUse = leaveTemporary(support(), "progress.json");

    EXPECT_EQ(launch(), nullptr);
    // Status 0, not 1: finding the app already running is no failure.
    EXPECT_EQ(recorder.exits, std::vector<int>{0});
    // Its name is one that a launch holding the lock clears, so what protects it here is the lock
    // of the other copy.
    EXPECT_TRUE(fs::exists(inUse));
}

TEST(SimulatedWorldLaunch, AWorldThatFailsStopsWithItsErrorAndNoAlert) {
    LaunchRecorder recorder;
    AppServices::LiveOptions options;
    options.uitest = true;
    // The return type is written out because the body just throws, and would otherwise be taken to
    // return nothing.
    options.makeWorld = []() -> std::shared_ptr<AppServices> { throw std::runtime_error("no fixtures today"); };
    options.exit = recorder.exit();
    EXPECT_EQ(AppServices::live(std::move(options)), nullptr);
    // A simulated world is started from a command line, so its failure goes to the error output as
    // one line. An alert would leave an unattended run waiting for someone to close it.
    EXPECT_EQ(recorder.errorLines, std::vector<std::string>{"--uitest setup failed: no fixtures today"});
    EXPECT_EQ(recorder.exits, std::vector<int>{1});
    EXPECT_TRUE(recorder.alerts.empty());
}

TEST(SimulatedWorldLaunch, TheWorldsServicesAreUsedAndThisMacsFilesAreNotTouched) {
    ServicesHome world;
    TemporaryDirectory userHome;
    LaunchRecorder recorder;
    AppServices::LiveOptions options;
    options.uitest = true;
    // Given although the world brings its own home, so that a launch touching the user's files
    // would leave a Library folder here to be found.
    options.home = userHome.path();
    options.makeWorld = [&world] { return world.make(); };
    options.exit = recorder.exit();
    const auto services = AppServices::live(std::move(options));
    ASSERT_NE(services, nullptr);
    // The name comes from the world's own services; an ordinary launch takes the computer's name.
    EXPECT_EQ(services->parts().machineName, "This Mac");
    EXPECT_FALSE(fs::exists(userHome.path() / "Library"));
    EXPECT_TRUE(recorder.exits.empty());
}

// The counterpart of the key store check for a first launch: with supportFolderFile the store is
// another class, and the home's Keychains folder isn't even made.
TEST(ServicesKeyStore, TheSimulatedWorldsKeepKeysInAFileOfTheirOwnSupportFolder) {
    ServicesHome world;
    const auto services = world.make(AppServices::KeyPlace::supportFolderFile);
    const auto* file = dynamic_cast<const FilePeerKeyStore*>(services->peerKeys().get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileURL().parent_path(), world.support() / "peer-keys");
    EXPECT_FALSE(fs::exists(world.home.path() / "Library/Keychains"));
}

TEST(ServicesConstruction, ADamagedPairingFileIsSetAsideAndEveryMacMustPairAgain) {
    ServicesHome world;
    fs::create_directories(world.support());
    writeFile(world.support() / "peers.json", "[1, 2");
    // The same place that the world's services use, so a key saved here before they are built is
    // one they would find.
    const auto keys = AppServices::makePeerKeys(world.support(), world.home.path(),
                                                AppServices::KeyPlace::supportFolderFile);
    keys->save(SymmetricKey(std::string(32, '\x07')), MachineID("OTHER"));
    const std::string keyFile = readFile(world.support() / "peer-keys/peer-keys.json");

    std::string firstError;
    // Opening the store directly on the damaged file yields the exact error text that the log line
    // must end with. The store throws and leaves the file alone; setting it aside is up to the
    // services built next.
    testkit::expectThrows<SetupError>([&] { PairingStore(world.support(), [] { return std::string("CODE2345"); }); },
                                      [&](const SetupError& e) { firstError = e.description(); });

    const auto services = world.make();
    EXPECT_TRUE(services->pairing()->peers().empty());
    // The world has its own clock, so the exact name can be worked out here, unlike in the test
    // with the real clock. This holds as long as that clock still shows the second in which the
    // file was moved.
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(world.clock->now().time_since_epoch()).count();
    const fs::path aside = world.support() / ("peers.json.corrupt-" + std::to_string(seconds));
    EXPECT_EQ(readFile(aside), "[1, 2");
    EXPECT_EQ(errorMessages(*world.log),
              std::vector<std::string>{"peers.json was unreadable and has been set aside; paired Macs must pair again: " +
                                       firstError});
    // The keys are not the pairing file's to drop.
    EXPECT_EQ(readFile(world.support() / "peer-keys/peer-keys.json"), keyFile);
}

// Both calls fall into the same second of the world's clock, so the two files set aside want the
// same name. The second must get "-2" and must not replace the first.
TEST(ServicesConstruction, AnIdentityDamagedTwiceInOneSecondKeepsBothDamagedFiles) {
    ServicesHome world;
    fs::create_directories(world.support());
    Logger logger("test", LogLevel::info, world.log);

    writeFile(world.support() / "machine.json", "first damage");
    const MachineID first = AppServices::loadMachineID(world.support(), logger, *world.clock);
    // The first call has written a good identity to this path, which is now damaged in its turn.
    writeFile(world.support() / "machine.json", "second damage");
    const MachineID second = AppServices::loadMachineID(world.support(), logger, *world.clock);

    EXPECT_NE(first, second);
    const std::string seconds = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(world.clock->now().time_since_epoch()).count());
    EXPECT_EQ(readFile(world.support() / ("machine.json.corrupt-" + seconds)), "first damage");
    EXPECT_EQ(readFile(world.support() / ("machine.json.corrupt-" + seconds + "-2")), "second damage");
    // One line for each damaged file, not one for the whole run.
    EXPECT_EQ(errorMessages(*world.log).size(), 2u);
}

TEST(SetAsideNames, ATakenNameGetsTheNextFreeSuffixAndNothingIsOverwritten) {
    // A name in taken that ends with a slash stands for a folder, any other for a file.
    struct Case {
        std::vector<std::string> taken;
        std::string expected;
    };
    // The 999 ms show that the time is cut to whole seconds and not rounded: 1700000000999 ms
    // gives 1700000000, not 1700000001.
    const Date when{std::chrono::milliseconds{1'700'000'000'999}};
    const std::vector<Case> cases{
        {{}, "state.json.corrupt-1700000000"},
        {{"state.json.corrupt-1700000000"}, "state.json.corrupt-1700000000-2"},
        {{"state.json.corrupt-1700000000", "state.json.corrupt-1700000000-2"}, "state.json.corrupt-1700000000-3"},
        // A name taken by a folder counts as taken too.
        {{"state.json.corrupt-1700000000/"}, "state.json.corrupt-1700000000-2"},
    };
    for (const Case& c : cases) {
        TemporaryDirectory folder;
        // A copy, since the slash is taken off below while the table must keep it.
        for (std::string name : c.taken) {
            if (name.ends_with('/')) {
                name.pop_back();
                fs::create_directory(folder / name);
            } else {
                // Each older file holds its own name, so one that was overwritten or swapped shows
                // up in the check at the end.
                writeFile(folder / name, "older " + name);
            }
        }
        writeFile(folder / "state.json", "damaged");
        // Returns the path it chose. The damaged content must be found there, and the old name
        // must be free for a new file.
        const fs::path moved = SetAside::move(folder / "state.json", when);
        EXPECT_EQ(moved, folder / c.expected);
        EXPECT_EQ(readFile(moved), "damaged");
        EXPECT_FALSE(fs::exists(folder / "state.json"));
        for (const std::string& name : c.taken) {
            if (!name.ends_with('/')) {
                EXPECT_EQ(readFile(folder / name), "older " + name);
            }
        }
    }
}

TEST(SetAsideNames, AMissingFileIsAFileSystemError) {
    TemporaryDirectory folder;
    // The caller gets the system's failure as an exception, and not a path to which nothing was
    // moved.
    EXPECT_THROW(SetAside::move(folder / "absent.json", Date{}), fs::filesystem_error);
}

}  // namespace
}  // namespace quillmere
