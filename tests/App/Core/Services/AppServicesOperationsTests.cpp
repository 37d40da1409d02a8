/*
 * Tests the app's services against simulated Macs, each with its own home folder, clock, log, dock
 * area and command runner, while the peer tests talk over real loopback sockets. A test adjusts
 * the fixture's parts first and calls make() afterwards, since the services are built from those
 * parts. It then drives the services and reads the effects back from the fixture: capture counts,
 * recorded commands, log records and files on disk. Many tests turn on one captured inventory,
 * which peers reuse for a while and which installs and applied settings can drop. Table-driven
 * tests build a new home for each case, so no cache or file carries over.
 */
#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Services/InventoryCache.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "Platform/HTTPFetch.hpp"
#include "Platform/PersistenceError.hpp"
#include "Platform/PropertyList.hpp"
#include "Platform/SystemOpen.hpp"
#include "SyncCore/Engine/ConfigStore.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Engine/SyncEngine.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Peer/PeerIdentity.hpp"
#include "SyncCore/Peer/PeerServer.hpp"
#include "SyncCore/Secure/SecurePeerClient.hpp"
#include "SyncCore/Setup/Comparison/CaskCatalog.hpp"
#include "SyncCore/Setup/Comparison/SetupComparison.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"
#include "SyncCore/Setup/Install/SettingsApplier.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/App/Core/Services/ServicesFixture.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::ServicesHome;
using testkit::writeFile;
using namespace std::chrono_literals;

// A runner whose every command is answered by a function, for commands whose
// arguments can't be known beforehand (a temporary Brewfile, a looked-up address).
class FunctionRunner final : public CommandRunner {
public:
    using Answer = std::function<CommandResult(const std::string&, const std::vector<std::string>&,
                                               const CommandOutputHandler&)>;
    explicit FunctionRunner(Answer answer) : answer_(std::move(answer)) {}

    using CommandRunner::run;
    // Records the call before answering it, so a call is listed even when the answer throws. The
    // environment is ignored.
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      const CommandEnvironment&, const CommandOutputHandler& onOutput) override {
        {
            // The lock covers the recording alone. The answer runs after it is released, so an
            // answer that calls calls() or run() can't deadlock on this non-recursive mutex.
            std::lock_guard guard(mutex_);
            calls_.push_back(arguments);
            // The executable goes in front, so a recorded call reads as one command line: element
            // 0 is the program and element 1 its first argument.
            calls_.back().insert(calls_.back().begin(), executable);
        }
        return answer_(executable, arguments, onOutput);
    }
    // Returns a copy made under the lock, so the result stays valid while another thread goes on
    // running commands.
    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

private:
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
};

// Another program holding a loopback port.
class HeldPort {
public:
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero from the value initialisation, which makes bind pick a free port. A
        // fixed number could clash with something already running on the test machine.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        // getsockname needs the buffer size going in and overwrites the address with the one
        // really bound. Only after that call does sin_port hold the chosen port, in network byte
        // order.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket gives the port back, so the object has to live until the server under
    // test has tried to bind.
    ~HeldPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Picks out the messages logged at exactly the warning level, in the order they were logged.
// Comparing the whole list therefore also catches a second, unexpected warning.
std::vector<std::string> warnings(const RecordingLogHandler& log) {
    std::vector<std::string> messages;
    for (const LogRecord& record : log.records()) {
        if (record.level == LogLevel::warning) messages.push_back(record.message);
    }
    return messages;
}

// Asks a running server who it is over plain HTTP on loopback. A wrong status is recorded without
// stopping the test, so the body is still decoded and may throw as well.
PeerIdentity ping(std::uint16_t port) {
    const HTTPFetch::Reply reply = HTTPFetch::get("http://127.0.0.1:" + std::to_string(port) + "/ping");
    EXPECT_EQ(reply.status, 200);
    return PeerIdentity::fromJSON(CanonicalJSON::decode(reply.body));
}

// Builds an inventory by hand, without a capture. The machine ID is derived from the name, so
// "Other Mac" becomes "MAC-Other Mac", and the dock settings are stored as the JSON text given.
MachineInventory inventoryWithDock(const std::string& name, const std::string& dockJSON,
                                   std::vector<AppRecord> apps = {}) {
    MachineInventory inventory;
    inventory.machineID = MachineID("MAC-" + name);
    inventory.machineName = name;
    inventory.osVersion = "14.5.0";
    inventory.apps = std::move(apps);
    inventory.settings["dock"] = dockJSON;
    inventory.formatVersion = MachineInventory::currentFormat;
    return inventory;
}

AppRecord app(const std::string& id, const std::string& name) {
    return AppRecord(id, name, "1.0", AppRoot::system, name + ".app", name + ".app", AppSource::direct(), false);
}

// Writes the little a scan needs to recognise an app. The property list holds an identifier and a
// version but no name, so a name such as "Gamma" can only come from the bundle's folder,
// Gamma.app.
void makeBundle(const fs::path& bundle, const std::string& id) {
    fs::create_directories(bundle / "Contents");
    PropertyList::Dictionary info;
    info.emplace("CFBundleIdentifier", PropertyList::string(id));
    info.emplace("CFBundleShortVersionString", PropertyList::string("1.0"));
    writeFile(bundle / "Contents/Info.plist", PropertyList::dictionary(std::move(info)).xmlData());
}

// Tells whether a file was written between two looks, even with the same content. Replacing the
// file by a new one shows in the inode, and writing it in place shows in the modification time.
struct FileStamp {
    ino_t inode = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const fs::path& file) {
    struct stat info {};
    // A missing file gives the all-zero stamp, so two looks at a file that never existed compare
    // equal, and its creation counts as a change.
    if (::stat(file.c_str(), &info) != 0) return {};
    // Seconds and nanoseconds are joined into one count of nanoseconds: 2 s and 5 ns become
    // 2,000,000,005. Whole seconds alone would miss a write that quickly follows another.
    return {info.st_ino, info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// --- The peer server ---------------------------------------------------------

TEST(ServicesServer, ATakenPreferredPortFallsBackToAFreeOneWithOneWarningAndAnnouncesTheBoundPort) {
    ServicesHome mac;
    HeldPort held;
    mac.parts.preferredPort = held.port();
    const auto services = mac.make();

    // What binding the taken port says, as the warning must quote it.
    std::string reason;
    // A second server is started on the held port just to learn the error text, because the
    // system's wording for a taken port may differ between platforms. The probe has to fail, or
    // there is no reason to compare with.
    testkit::expectThrows<SetupError>(
        [&] {
            PeerServer::make(nullptr, 1s, 1s, 1, Logger("probe"))->start(held.port(), true);
        },
        [&](const SetupError& e) { reason = e.description(); });

    const std::uint16_t bound = services->startServer();
    EXPECT_NE(bound, 0);
    EXPECT_NE(bound, held.port());
    EXPECT_EQ(services->port(), bound);
    ASSERT_NE(services->server(), nullptr);
    EXPECT_EQ(services->server()->boundPort(), bound);
    // The full list is compared, so the fallback must log this one warning and no other.
    EXPECT_EQ(warnings(*mac.log), std::vector<std::string>{"port " + std::to_string(held.port()) + " unavailable (" +
                                                           reason + "); using a free port"});

    // Another Mac is told the port it can actually reach.
    const PeerIdentity identity = ping(bound);
    EXPECT_EQ(identity, (PeerIdentity{MachineID("MAC-This Mac"), "This Mac", bound, 1}));
}

TEST(ServicesServer, PortZeroPicksAFreePortWithoutAWarning) {
    ServicesHome mac;
    const auto services = mac.make();
    const std::uint16_t bound = services->startServer();
    EXPECT_NE(bound, 0);
    EXPECT_TRUE(warnings(*mac.log).empty());
    EXPECT_EQ(ping(bound).port, bound);
}

// --- This Mac's inventory and its reuse ---------------------------------------

TEST(ServicesInventoryCache, PeersReuseACaptureForTwentySecondsAndAComparisonAlwaysCapturesAfresh) {
    enum class Ask { peer, fresh };
    struct Step {
        // Added to the clock before the ask, so moves accumulate over the steps. A negative move
        // sets the clock back.
        std::chrono::milliseconds move;  // clock change before asking
        Ask ask;
        // The total number of captures since the case began, not the number this step causes.
        std::size_t capturesAfter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A peer's ask accepts a capture up to and including 20,000 ms old. A fresh ask accepts one
    // only if it was taken no earlier than the moment of asking. In the second case the fresh ask
    // captures at 1 ms; the peer at 19,001 ms reuses that, and the peer at 20,002 ms finds it
    // 20,001 ms old and captures again. In the last case the clock stands at -30,001 ms for the
    // fresh ask, so the capture stamped 0 still counts; at 19,999 ms it is still reused, and at
    // 20,500 ms it is too old.
    const std::vector<Case> cases{
        {"within the window",
         {{0ms, Ask::peer, 1}, {20'000ms, Ask::peer, 1}, {500ms, Ask::peer, 2}}},
        {"a comparison after a peer",
         {{0ms, Ask::peer, 1}, {1ms, Ask::fresh, 2}, {19'000ms, Ask::peer, 2}, {1'001ms, Ask::peer, 3}}},
        {"a comparison at the same instant",
         {{0ms, Ask::fresh, 1}, {0ms, Ask::fresh, 1}, {1ms, Ask::fresh, 2}}},
        {"the clock set back",
         {{0ms, Ask::peer, 1}, {-30'000ms, Ask::peer, 1}, {-1ms, Ask::fresh, 1}, {50'000ms, Ask::peer, 1},
          {501ms, Ask::peer, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicesHome mac;
        mac.dock->write(JSONValue::object({{"autohide", true}}));
        const auto services = mac.make();
        for (const Step& step : c.steps) {
            mac.clock->advance(step.move);
            // The two asks share one cache, which is why a fresh capture also restarts the window
            // for the peers that follow.
            const MachineInventory inventory =
                step.ask == Ask::peer ? services->cachedInventory() : services->localInventory(true);
            EXPECT_EQ(inventory.machineName, "This Mac");
            EXPECT_EQ(mac.dock->captureCount(), step.capturesAfter);
        }
    }
}

TEST(ServicesInventoryCache, TheNonFreshAskReusesForTwentySeconds) {
    ServicesHome mac;
    const auto services = mac.make();
    services->localInventory(false);
    // Exactly 20,000 ms is still inside the window. The single millisecond added further down
    // crosses it, which pins the limit from both sides.
    mac.clock->advance(20'000ms);
    services->localInventory(false);
    EXPECT_EQ(mac.dock->captureCount(), 1u);
    mac.clock->advance(1ms);
    services->localInventory(false);
    EXPECT_EQ(mac.dock->captureCount(), 2u);
}

// --- Peers: pairing and the sealed inventory ----------------------------------

TEST(ServicesPeers, APairedMacsInventoryComesOverTheSealedExchangeAndIsReusedByThatMac) {
    ServicesHome here("This Mac");
    ServicesHome there("Other Mac");
    there.dock->write(JSONValue::object({{"tilesize", 48}}));
    const auto local = here.make();
    const auto remote = there.make();
    const std::uint16_t port = remote->startServer();

    // The code is asked for at the remote Mac's own time, since that Mac is the one that will
    // check it.
    const std::string code = remote->pairing()->currentCode(there.clock->now());
    // The client takes its time from the simulated clock as well, so the exchange doesn't depend
    // on the real time of day.
    const SecurePeerClient client(local->peerKeys(), 15.0, [clock = here.clock] { return clock->now(); });
    // The local identity gives port 0 because this Mac has started no server. Pairing stores its
    // result in the local pairing store, which the later fetch relies on.
    const PeerRecord record = client.pair("127.0.0.1", port, code,
                                          PeerIdentity{local->parts().machineID, "This Mac", 0, 1}, *local->pairing());
    EXPECT_EQ(record.name, "Other Mac");
    EXPECT_EQ(record.port, port);

    const MachineInventory first = local->fetchInventory(record);
    EXPECT_EQ(first.machineName, "Other Mac");
    EXPECT_EQ(first.settingsPayload("dock"), JSONValue::object({{"tilesize", 48}}));
    // Both clocks move by the same 10 s, so the two Macs still agree on the time, and the remote
    // capture stays within its 20 s window.
    here.clock->advance(10'000ms);
    there.clock->advance(10'000ms);
    EXPECT_EQ(local->fetchInventory(record), first);
    // Two fetches but one capture, counted on the remote Mac: the reuse happens on the side that
    // answers.
    EXPECT_EQ(there.dock->captureCount(), 1u);

    // The keys of a simulated world's Macs stay in their own support folders.
    EXPECT_TRUE(fs::exists(here.support() / "peer-keys/peer-keys.json"));
    EXPECT_TRUE(fs::exists(there.support() / "peer-keys/peer-keys.json"));
}

TEST(ServicesPeers, AnUnpairedMacIsRefused) {
    ServicesHome here("This Mac");
    ServicesHome there("Other Mac");
    const auto local = here.make();
    const auto remote = there.make();
    const std::uint16_t port = remote->startServer();
    // The machine ID, host and port are all correct, so the missing pairing is what makes the
    // fetch fail, not an unreachable address.
    const PeerRecord stranger{MachineID("MAC-Other Mac"), "Other Mac", "127.0.0.1", port, "", Date{}};
    EXPECT_ANY_THROW(local->fetchInventory(stranger));
    // The refusal has to come before the remote Mac reads any of its settings.
    EXPECT_EQ(there.dock->captureCount(), 0u);
}

// --- Comparison --------------------------------------------------------------

class AdminArea final : public DescribedModule {
public:
    // Only the description matters here. The comparison takes its values from hand-written
    // inventories and needs this area just for its requiresAdmin flag, so capture and apply are
    // empty.
    AdminArea() : DescribedModule({.id = "sharing", .displayName = "Sharing", .requiresAdmin = true}) {}
    JSONValue capture() override { return JSONValue::object({}); }
    void apply(const Snapshot&) override {}
};

TEST(ServicesComparison, DifferencesAreMarkedWithWhetherTheirAreaNeedsAdministratorRights) {
    ServicesHome mac;
    mac.parts.modules.push_back(std::make_shared<AdminArea>());
    const auto services = mac.make();
    MachineInventory local = inventoryWithDock("This Mac", R"({"autohide":false})");
    MachineInventory remote = inventoryWithDock("Other Mac", R"({"autohide":true})", {app("com.example.notes", "Notes")});
    local.settings["sharing"] = R"({"remoteLogin":false})";
    remote.settings["sharing"] = R"({"remoteLogin":true})";

    const SetupReport report = services->compare(local, remote);
    EXPECT_EQ(report.remoteMachine, "Other Mac");
    // An app is missing when the remote inventory has it and the local one doesn't. The size is
    // asserted first because the next line indexes the list.
    ASSERT_EQ(report.missingApps.size(), 1u);
    EXPECT_EQ(report.missingApps[0].app.bundleID, "com.example.notes");
    ASSERT_EQ(report.settings.size(), 2u);
    EXPECT_EQ(report.settings[0].item, "dock");
    EXPECT_FALSE(report.settings[0].requiresAdmin);
    EXPECT_EQ(report.settings[1].item, "sharing");
    EXPECT_TRUE(report.settings[1].requiresAdmin);
}

TEST(ServicesComparison, OptionsNeverOfferCopyingFromThePeerAndUseTheWorldsCatalogueWhenGiven) {
    ServicesHome mac;
    int fetches = 0;
    // Stands in for the download, counts the attempts and then fails. The counter is captured by
    // reference, so it has to outlive the services built from these parts.
    mac.parts.caskFetch = [&fetches](const std::string& url) -> std::string {
        ++fetches;
        EXPECT_EQ(url, std::string(CaskCatalog::defaultCatalogURL));
        throw std::runtime_error("offline");
    };
    // A failed download must not escape as an exception: the options come back without a
    // catalogue.
    const ComparisonOptions downloaded = mac.make()->comparisonOptions();
    EXPECT_FALSE(downloaded.allowPeerCopy);
    EXPECT_FALSE(downloaded.catalog.has_value());
    EXPECT_EQ(fetches, 1);

    mac.parts.caskCatalog = CaskCatalog({{"fixture-cask", "https://example.com", {"Fixture.app"}}});
    const ComparisonOptions fixed = mac.make()->comparisonOptions();
    EXPECT_FALSE(fixed.allowPeerCopy);
    ASSERT_TRUE(fixed.catalog.has_value());
    ASSERT_NE(fixed.catalog->entry("Fixture.app"), nullptr);
    EXPECT_EQ(fixed.catalog->entry("Fixture.app")->token, "fixture-cask");
    // Still 1 from the first half of the test, so a given catalogue is used without trying the
    // download.
    EXPECT_EQ(fetches, 1);
}

// --- Installing and applying ---------------------------------------------------

TEST(ServicesInstalls, WithoutHomebrewNothingRunsAndTheCacheStays) {
    ServicesHome mac;
    const auto services = mac.make();
    // Fills the cache first. Without this the final check, that a value is still held, would say
    // nothing about the failed install.
    services->cachedInventory();
    testkit::expectThrows<SetupError>(
        [&] { services->installTools({BrewfileParser::parse("brew \"wakeonlan\"\n").at(0)}, nullptr); },
        "Homebrew isn't installed on this Mac");
    EXPECT_TRUE(mac.tools->calls().empty());
    EXPECT_TRUE(services->cache().holdsValue());
}

TEST(ServicesInstalls, AnInstallStreamsHomebrewsOutputAndOnSuccessForgetsTheCapturedInventory) {
    struct Case {
        int status;
        bool succeeds;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        ServicesHome mac;
        mac.withHomebrew();
        std::string brewfile;
        // The answer captures the case, the Brewfile text and itself nothing else by reference;
        // these are declared outside it and live until the end of the loop body, after the install
        // has finished.
        const auto runner = std::make_shared<FunctionRunner>(
            [&](const std::string& executable, const std::vector<std::string>& arguments,
                const CommandOutputHandler& onOutput) {
                EXPECT_EQ(executable, "/opt/homebrew/bin/brew");
                for (const std::string& argument : arguments) {
                    // The Brewfile is temporary, so it is read while the command is being answered
                    // rather than after the install returns. The prefix "--file=" is 7 characters
                    // long, so substr(7) leaves the path.
                    if (argument.starts_with("--file=")) brewfile = readFile(argument.substr(7));
                }
                if (onOutput) onOutput("Installing wakeonlan\n");
                return CommandResult{c.status, "", c.succeeds ? "" : "Error: no bottle"};
            });
        mac.parts.toolRunner = runner;
        const auto services = mac.make();
        services->cachedInventory();

        std::vector<std::string> output;
        const auto install = [&] {
            services->installTools({BrewfileParser::parse("brew \"wakeonlan\"\n").at(0)},
                                   [&output](std::string_view chunk) { output.emplace_back(chunk); });
        };
        if (c.succeeds) {
            install();
        } else {
            testkit::expectThrows<SetupError>(install, [](const SetupError& e) {
                EXPECT_EQ(e.kind(), SetupError::Case::commandFailed);
            });
        }
        EXPECT_NE(brewfile.find("brew \"wakeonlan\""), std::string::npos);
        EXPECT_EQ(output, std::vector<std::string>{"Installing wakeonlan\n"});
        // Only a successful install changes what is on the Mac in this test, so status 0 empties
        // the cache and status 1 leaves the earlier capture in place.
        EXPECT_EQ(services->cache().holdsValue(), !c.succeeds);
    }
}

TEST(ServicesInstalls, TheHomebrewScriptIsWrittenUnderTheHomesCachesAndOpened) {
    ServicesHome mac;
    const auto services = mac.make();
    const fs::path script = mac.home.path() / "Library/Caches/Quillmere/install-homebrew.command";
    // The answer is registered before the call and for the exact command line, so the script's
    // path has to be known beforehand.
    mac.tools->answer({SystemOpen::executable, script.string()}, 0, "");
    services->bootstrapHomebrew();
    EXPECT_TRUE(fs::exists(script));
    // Masking with perms::all keeps the set-user-ID, set-group-ID and sticky bits in the
    // comparison, so the mode has to be exactly 0755. The execute bits are needed for the opened
    // script to run.
    EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(mac.tools->count({SystemOpen::executable, script.string()}), 1u);
}

TEST(ServicesSettings, AppliedValuesTakeAndTheCapturedInventoryIsForgottenWhetherOrNotTheyDo) {
    ServicesHome mac;
    mac.dock->write(JSONValue::object({{"autohide", false}, {"tilesize", 36}}));
    const auto services = mac.make();
    const MachineInventory remote = inventoryWithDock("Other Mac", R"({"autohide":true,"tilesize":64})");

    services->cachedInventory();
    // Both dock values differ from the remote ones, but only autohide is picked. It becomes true
    // while tilesize stays at 36 instead of taking the remote 64.
    const SettingsApplier::Result result = services->applySettings("dock", {{"autohide"}}, remote);
    EXPECT_EQ(result.applied, std::vector<std::vector<std::string>>{{"autohide"}});
    EXPECT_EQ(mac.dock->read(), JSONValue::object({{"autohide", true}, {"tilesize", 36}}));
    EXPECT_FALSE(services->cache().holdsValue());

    // The first apply emptied the cache, so it is filled again. Otherwise the last check would
    // pass without the failing call having done anything.
    services->cachedInventory();
    EXPECT_THROW(services->applySettings("no-such-area", {{"x"}}, remote), SetupError);
    EXPECT_FALSE(services->cache().holdsValue());
}

// --- Opening addresses ---------------------------------------------------------

TEST(ServicesOpening, AnAppStorePageIsLookedUpAndOpenedAndAFailedOpenSaysSo) {
    struct Case {
        CommandResult reply;
        std::optional<std::string> error;
    };
    // The second case pins the error text: status and error output are joined, and the trailing
    // newline of the output is dropped.
    const std::vector<Case> cases{
        {{0, "", ""}, std::nullopt},
        {{3, "", "no handler for macappstore\n"}, "open exited with status 3: no handler for macappstore"},
    };
    for (const Case& c : cases) {
        ServicesHome mac;
        // The lookup is answered here without the network. Its trackId 4242 is what must reappear
        // as id4242 in the address that is opened.
        mac.parts.appStore.fetch = [](const std::string& url) -> std::string {
            EXPECT_NE(url.find("bundleId=com.example.notes"), std::string::npos) << url;
            return R"({"resultCount":1,"results":[{"bundleId":"com.example.notes","trackId":4242}]})";
        };
        const auto runner = std::make_shared<FunctionRunner>(
            [&](const std::string&, const std::vector<std::string>&, const CommandOutputHandler&) { return c.reply; });
        mac.parts.toolRunner = runner;
        const auto services = mac.make();
        const auto open = [&] { services->openInAppStore("com.example.notes", "Notes"); };
        if (c.error) {
            testkit::expectThrows<SetupError>(open, *c.error);
        } else {
            open();
        }
        ASSERT_EQ(runner->calls().size(), 1u);
        EXPECT_EQ(runner->calls()[0][0], SystemOpen::executable);
        EXPECT_EQ(runner->calls()[0][1], "macappstore://apps.apple.com/app/id4242");
    }
}

TEST(ServicesOpening, OnlyAddressesTheOpenerAcceptsReachTheOpenCommand) {
    ServicesHome mac;
    const auto services = mac.make();
    const std::string page = "https://example.com/download";
    mac.tools->answer({SystemOpen::executable, page}, 0, "");
    // The refused addresses are asked for before the accepted one. Had one got through, it would
    // stand ahead of the page in the recorded commands and the comparison below would fail.
    for (const std::string refused : {"file:///etc/passwd", "--help", "javascript:alert(1)"}) services->openURL(refused);
    services->openURL(page);
    // The opener works in the background, in the order it was asked.
    ASSERT_TRUE(testkit::waitUntil([&] { return !mac.tools->calls().empty(); }));
    EXPECT_EQ(mac.tools->commands(), (std::vector<std::vector<std::string>>{{SystemOpen::executable, page}}));
}

// --- Installed apps and paired Macs' addresses -----------------------------------

TEST(ServicesApps, TheFirstMatchingAppInScanOrderIsFoundAfreshEachTime) {
    ServicesHome mac;
    const fs::path system = mac.home.path() / "Applications-system";
    makeBundle(system / "Alpha.app", "com.example.alpha");
    makeBundle(system / "Beta.app", "com.example.beta");
    const auto services = mac.make();

    EXPECT_EQ(services->installedApp({}), std::nullopt);
    EXPECT_EQ(services->installedApp({"com.example.gamma"}), std::nullopt);
    // Beta is asked for first, yet Alpha is found: the order of the scan decides, not the order of
    // the identifiers.
    const auto found = services->installedApp({"com.example.beta", "com.example.alpha"});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->bundleID, "com.example.alpha");

    // This app appears only after the same identifier was looked up in vain, so finding it now
    // shows that neither the earlier scan nor the miss was kept.
    makeBundle(mac.home.path() / "Applications/Gamma.app", "com.example.gamma");
    const auto later = services->installedApp({"com.example.gamma"});
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->name, "Gamma");
}

TEST(ServicesPairedMacs, AnAddressIsWrittenOnlyWhenAPairedMacReallyMoved) {
    struct Case {
        const char* name;
        std::string machine;
        std::string host;
        std::uint16_t port;
        bool written;
        std::string expectedHost;
        std::uint16_t expectedPort;
    };
    const std::vector<Case> cases{
        {"not paired", "MAC-Stranger", "10.0.0.9", 5000, false, "192.168.1.20", 47831},
        {"same address", "MAC-Other", "192.168.1.20", 47831, false, "192.168.1.20", 47831},
        {"new host", "MAC-Other", "192.168.1.21", 47831, true, "192.168.1.21", 47831},
        {"new port", "MAC-Other", "192.168.1.20", 50000, true, "192.168.1.20", 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicesHome mac;
        const auto services = mac.make();
        services->pairing()->savePeer(
            PeerRecord{MachineID("MAC-Other"), "Other Mac", "192.168.1.20", 47831, "", mac.clock->now()});
        // Taken after the pairing was saved, so that only a write made by updateAddress can change
        // the stamp.
        const FileStamp before = stampOf(mac.support() / "peers.json");

        services->updateAddress(MachineID(c.machine), c.host, c.port);

        // An address that is already known must leave the file untouched, not rewrite it with
        // equal content.
        EXPECT_EQ(stampOf(mac.support() / "peers.json") != before, c.written);
        const std::vector<PeerRecord> peers = services->pairing()->peers();
        // An unknown machine must not be added as a new peer, so the count stays at one in the
        // "not paired" case too.
        ASSERT_EQ(peers.size(), 1u);
        EXPECT_EQ(peers[0].host, c.expectedHost);
        EXPECT_EQ(peers[0].port, c.expectedPort);
        // What is on disk agrees with what is in memory.
        EXPECT_EQ(PairingStore(mac.support(), [] { return std::string("ABCD2345"); }).peers(), peers);
    }
}

// --- What automatic sync needs ----------------------------------------------------

TEST(ServicesAutoSync, AnEngineCreatesTheCloudFolderChainAndAMissingConfiguration) {
    ServicesHome mac;
    const auto services = mac.make();
    // Building the services alone creates no cloud folder. The whole chain of folders appears only
    // when an engine is made.
    EXPECT_FALSE(fs::exists(mac.home.path() / "Library/Mobile Documents"));
    const auto engine = services->makeEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(fs::is_directory(services->iCloudRoot().path));
    EXPECT_EQ(engine->config(), ConfigStore::defaultConfig);
    EXPECT_EQ(ConfigStore(mac.support()).loadOrCreate(), ConfigStore::defaultConfig);
    EXPECT_EQ(engine->machine(), services->parts().machineID);
}

TEST(ServicesAutoSync, AnUnreadableConfigurationStopsEngineAndSwitchAndIsLeftInPlace) {
    ServicesHome mac;
    fs::create_directories(mac.support());
    writeFile(mac.support() / "config.json", "{ damaged");
    const auto services = mac.make();
    // Damaged content is reported, not treated like a missing file. Falling back to the default
    // here would overwrite the user's choices, so the bytes have to stay as they were.
    EXPECT_THROW(services->makeEngine(), PersistenceError);
    EXPECT_THROW(services->setAutoSync("finder", true), PersistenceError);
    EXPECT_EQ(readFile(mac.support() / "config.json"), "{ damaged");
}

TEST(ServicesAutoSync, SwitchingAnAreaChangesOnlyItsOwnEntryAndKeepsPins) {
    struct Case {
        const char* name;
        // No value means that no configuration file is written before the services are made.
        std::optional<EngineConfig> before;
        std::vector<std::pair<std::string, bool>> switches;
        EngineConfig after;
    };
    const PinMap pins{{"dock", MachineID("MAC-Other")}};
    // In the first case only finder is switched on, yet dock is expected as well, because it comes
    // from the default configuration. In the last case dock is switched off but its pin remains:
    // the list of areas and the pins are kept apart.
    const std::vector<Case> cases{
        {"missing file starts from the default", std::nullopt, {{"finder", true}}, {{"dock", "finder"}, {}}},
        {"enabling twice keeps one entry", EngineConfig{{"dock"}, {}}, {{"dock", true}, {"dock", true}}, {{"dock"}, {}}},
        {"disabling what is off changes nothing", EngineConfig{{"dock"}, {}}, {{"finder", false}}, {{"dock"}, {}}},
        {"pins survive", EngineConfig{{"dock"}, pins}, {{"dock", false}, {"finder", true}}, {{"finder"}, pins}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicesHome mac;
        fs::create_directories(mac.support());
        if (c.before) ConfigStore(mac.support()).save(*c.before);
        const auto services = mac.make();
        // The switches run one after another on the same services, so each has to build on what
        // the one before it saved.
        for (const auto& [item, enabled] : c.switches) services->setAutoSync(item, enabled);
        EXPECT_EQ(ConfigStore(mac.support()).loadOrCreate(), c.after);
    }
}

TEST(ServicesAutoSync, TheSeamReportsTheServicesOwnFoldersAndLogger) {
    ServicesHome mac;
    mac.parts.modules.push_back(std::make_shared<AdminArea>());
    const auto services = mac.make();
    const AutoSyncServices& seam = *services;
    EXPECT_EQ(seam.supportDirectory(), mac.parts.supportDirectory);
    EXPECT_EQ(seam.iCloudRoot(), mac.parts.iCloudRoot);
    EXPECT_EQ(seam.logger().label(), "velmora.app");
    // The administrator-only area was registered above but is absent here: automatic sync is
    // offered just the areas that need no administrator rights.
    EXPECT_EQ(seam.moduleList(), (std::vector<ModuleInfo>{{"dock", "dock"}}));
}

}  // namespace
}  // namespace quillmere
