/*
 * Follows the model's own state from the moment it is built through start(): the saved activity
 * log, the list of paired Macs and its selection, the summary line, and then the server, the
 * pairing code and discovery. Files and fixture switches must be in place before f.build(), and
 * start() is run to its end through finish. After that the tests move the fixture's clock or
 * change its network and see what the model shows. The activity log is newest first, so the lines
 * written earliest during start-up are counted from its end.
 */
#include "App/Core/Activity/ActivityStore.hpp"
#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/support/RefusedBinding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace quillmere {
namespace {

using testkit::FakeServiceDiscovery;
using testkit::ModelFixture;
using testkit::OtherMac;
using Kind = ActivityEntry::Kind;

using testkit::txtWithID;

// Makes a paired Mac on the loopback address. The default port serves the tests that care only
// about the name and identifier.
PeerRecord peer(const std::string& id, const std::string& name, std::uint16_t port = 1) {
    PeerRecord record;
    record.machineID = MachineID(id);
    record.name = name;
    record.host = "127.0.0.1";
    record.port = port;
    return record;
}

std::vector<std::string> names(const std::vector<PeerRecord>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.name);
    return out;
}

TEST(AppModelState, AFreshModelShowsThePlaceholdersAndNothingElse) {
    ModelFixture f;
    AppModel& model = f.build();
    // Six middle dots, while a real code is eight characters long, as the start tests check.
    EXPECT_EQ(model.pairingCode(), "\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7");
    EXPECT_EQ(model.serverStatus(), "Starting\u2026");
    EXPECT_EQ(model.section(), SidebarSection::overview);
    EXPECT_TRUE(model.peers().empty());
    EXPECT_FALSE(model.selectedPeer());
    EXPECT_FALSE(model.report());
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_TRUE(model.activity().empty());
    EXPECT_EQ(model.summary(), "Not paired with another Mac yet");
    EXPECT_FALSE(model.firstRun().done());
    // Automatic sync's lines reach the log even before start-up.
    model.autoSync().log(Kind::info, "Auto-syncing dock");
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Auto-syncing dock"});
}

TEST(AppModelState, TheActivityLogComesBackInFileOrderAndADamagedOneStartsEmpty) {
    // Both entries carry the same instant, so "newer" can come first only because the file lists
    // it first; sorting by date could not be relied on for this.
    const Date when{std::chrono::seconds(1'767'225'600)};
    const std::vector<ActivityEntry> kept = {ActivityEntry::make(Kind::success, "newer", when),
                                             ActivityEntry::make(Kind::info, "older", when)};
    struct Case {
        std::string what;
        std::string bytes;
        std::vector<std::string> expected;
    };
    // One entry that can't be read costs the whole log: an unknown kind or a fraction of a second
    // in the date leaves it empty. The second case is valid JSON, but an object where a list is
    // needed.
    const std::vector<Case> cases = {
        {"as written", ActivityStore::encode(kept), {"newer", "older"}},
        {"not a list", "{\"id\":1}", {}},
        {"a kind outside the three", R"([{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","date":"2026-01-01T00:00:00Z","kind":"warning","text":"x"}])", {}},
        {"fractional seconds", R"([{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","date":"2026-01-01T00:00:00.5Z","kind":"info","text":"x"}])", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFixture f;
        // The model isn't built yet, so the test makes the folder itself; without it the file
        // could not be opened for writing.
        std::filesystem::create_directories(f.home.support());
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the model reads them.
        std::ofstream(f.home.support() / "activity.json") << c.bytes;
        f.build();
        EXPECT_EQ(f.lines(), c.expected);
    }
}

TEST(AppModelState, ALongLogLoadsWholeAndTheNextLineTrimsItTo500OnDisk) {
    ModelFixture f;
    std::filesystem::create_directories(f.home.support());
    std::vector<ActivityEntry> previous;
    for (int i = 600; i >= 1; --i) {
        previous.push_back(ActivityEntry::make(Kind::info, "line " + std::to_string(i), f.main->now()));
    }
    // Written as 600 entries: the file's own cap is the writer's business.
    JSONValue::Array array;
    for (const auto& entry : previous) array.push_back(entry.toJSON());
    std::ofstream(f.home.support() / "activity.json") << ISOCoders::encode(JSONValue(std::move(array)));

    AppModel& model = f.build();
    // Loading keeps all 600; the limit is applied only when a line is added.
    ASSERT_EQ(model.activity().size(), 600u);
    model.log(Kind::success, "line 601");
    ASSERT_EQ(model.activity().size(), 500u);
    EXPECT_EQ(model.activity().front().text, "line 601");
    EXPECT_EQ(model.activity().front().kind, Kind::success);
    EXPECT_EQ(model.activity().back().text, "line 102");
    std::ifstream file(f.home.support() / "activity.json");
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto onDisk = ActivityStore::decode(bytes);
    ASSERT_TRUE(onDisk);
    // The file must hold the same trimmed list as the model, in the same order, or the next start
    // would show a different log.
    EXPECT_EQ(*onDisk, model.activity());
}

TEST(AppModelState, PairedMacsAreSortedByPlainStringOrderAndTheSelectionStaysValid) {
    ModelFixture f;
    AppModel& model = f.build();
    // The test writes straight to the store, so the model sees each change only after reloadPeers.
    auto& store = *f.services->pairing();
    store.savePeer(peer("A", "iMac"));
    store.savePeer(peer("B", "MacBook"));
    store.savePeer(peer("C", "Mac10"));
    store.savePeer(peer("D", "Mac 2"));
    store.savePeer(peer("E", "\u00C9tude"));  // É sorts after every ASCII letter

    model.reloadPeers();
    // Order follows the bytes: the space in "Mac 2" comes before the 1 of "Mac10", that 1 before
    // the B of "MacBook", and a capital M before a small i.
    EXPECT_EQ(names(model.peers()), (std::vector<std::string>{"Mac 2", "Mac10", "MacBook", "iMac", "\u00C9tude"}));
    // Nothing was selected, so the reload picks the first Mac in sorted order: D, although A was
    // saved first.
    EXPECT_EQ(model.selectedPeerID(), MachineID("D"));

    model.selectedPeerID = MachineID("B");
    model.reloadPeers();
    // A selection that is still paired survives a reload, even though it isn't the first in the
    // list.
    EXPECT_EQ(model.selectedPeerID(), MachineID("B"));
    EXPECT_EQ(model.selectedPeer()->name, "MacBook");

    store.removePeer(MachineID("B"));
    model.reloadPeers();
    // The selected Mac is gone, so the selection falls back to the first one, as it does when
    // nothing is chosen.
    EXPECT_EQ(model.selectedPeerID(), MachineID("D"));

    // An identifier that matches nobody reads as the first Mac.
    model.selectedPeerID = MachineID("nobody");
    // No reload comes between, so selectedPeer itself has to cope with an unknown identifier.
    EXPECT_EQ(model.selectedPeer()->name, "Mac 2");

    for (const char* id : {"A", "C", "D", "E"}) store.removePeer(MachineID(id));
    model.reloadPeers();
    EXPECT_TRUE(model.peers().empty());
    // With nobody left the selection is emptied, so it doesn't keep pointing at a Mac that was
    // removed.
    EXPECT_FALSE(model.selectedPeerID());
}

TEST(AppModelState, TheSummaryCountsWhatABringOverWouldChange) {
    ModelFixture f;
    AppModel& model = f.build();
    f.services->pairing()->savePeer(peer("S", "Studio"));
    // Makes Studio the selected Mac. Without one the summary would be the "Not paired" line
    // whatever the report says.
    model.reloadPeers();

    SetupReport oneApp;
    oneApp.missingApps.resize(1);
    SetupReport onlyBrew;
    onlyBrew.homebrewMissing = true;
    // Version differences, extra apps and missing command line tools are left out of the count, so
    // this report reads as a match.
    SetupReport uncounted;
    uncounted.versionDifferences.resize(2);
    uncounted.extraApps.resize(3);
    uncounted.commandLineToolsMissing = true;
    // Adds up to 8: two apps, one tool, four setting changes and one for Homebrew. Settings count
    // by change and not by area, so the two areas give 3 + 1.
    SetupReport mixed;
    mixed.missingApps.resize(2);
    mixed.missingTools.resize(1);
    mixed.settings.resize(2);
    mixed.settings[0].changes.resize(3);
    mixed.settings[1].changes.resize(1);
    mixed.homebrewMissing = true;

    struct Case {
        std::optional<SetupReport> report;
        bool refreshing;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, "Not compared yet"},
        {std::nullopt, true, "Comparing with Studio\u2026"},
        {oneApp, false, "1 differences from Studio"},
        {onlyBrew, true, "1 differences from Studio"},
        {uncounted, false, "Matches Studio"},
        {mixed, false, "8 differences from Studio"},
    };
    // A report wins over a running comparison: onlyBrew is shown as 1 difference although
    // refreshing is true. The "Comparing" line needs both no report and a refresh.
    for (const auto& c : cases) {
        model.report = c.report;
        model.isRefreshing = c.refreshing;
        EXPECT_EQ(model.summary(), c.summary);
    }
}

// A key file that can't be read stops every pairing; the user hears it once,
// at the start, with the file and what to do, rather than meeting "not
// paired" and "couldn't save pairing" with no word why.
TEST(AppModelStart, ADamagedKeyFileIsSaidOnceInTheActivityLog) {
    ModelFixture f;
    const std::filesystem::path keys = f.home.support() / "peer-keys" / "peer-keys.json";
    // The JSON breaks off inside a string, so the key file exists but can't be parsed.
    testkit::writeFile(keys, "{\"damaged");
    AppModel& model = f.build();
    f.finish([&](auto done) { model.start(done); });
    f.finish([&](auto done) { model.start(done); });  // a second start says nothing more

    std::vector<std::string> failures;
    // Start-up logs other lines as well, so the failures are picked out before they are counted.
    for (const ActivityEntry& entry : model.activity()) {
        if (entry.kind == ActivityEntry::Kind::failure) failures.push_back(entry.text);
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], AppServices::damagedKeyFileText(keys));
    EXPECT_NE(failures[0].find(keys.string()), std::string::npos);
    EXPECT_NE(failures[0].find("move that file aside"), std::string::npos);
    // The damaged file must be left byte for byte as it was: the user is told to move it aside,
    // and writing over it would destroy what it still holds.
    EXPECT_EQ(testkit::readFile(keys), "{\"damaged");
}

TEST(AppModelStart, StartSharesThisMacTicksTheCodeAndComparesOnce) {
    ModelFixture f;
    AppModel& model = f.build();
    f.finish([&](auto done) { model.start(done); });

    const std::uint16_t port = f.services->port();
    // Port 0 means that no server is listening, so the lines below would have no real port to
    // name.
    ASSERT_NE(port, 0);
    EXPECT_EQ(model.serverStatus(), "Listening on port " + std::to_string(port));
    const auto lines = f.lines();
    ASSERT_GE(lines.size(), 2u);
    // Counted from the end because the log is newest first and the first comparison may add lines
    // in front. The oldest line is the start itself, and the sharing line comes right after it.
    EXPECT_EQ(lines[lines.size() - 1], "Quillmere started on This Mac");
    EXPECT_EQ(lines[lines.size() - 2], "Sharing this Mac's setup on the local network (port " + std::to_string(port) + ")");
    EXPECT_EQ(model.pairingCode().size(), 8u);
    // The code is asked for at the fixture's time, since the store renews it by age.
    EXPECT_EQ(model.pairingCode(), f.services->pairing()->currentCode(f.main->now()));
    EXPECT_TRUE(model.local());  // the first comparison ran

    // Discovery advertises this Mac on the bound port.
    const auto published = f.network->published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].name, "This Mac");
    EXPECT_EQ(published[0].port, port);
    EXPECT_EQ(f.network->browsing().size(), 1u);

    // The automatic-sync controller's lines reach the log.
    model.autoSync().log(Kind::failure, "Auto-sync: something");
    EXPECT_EQ(model.activity().front().text, "Auto-sync: something");

    // A second start does nothing at all.
    const auto before = model.activity().size();
    // Done still has to be reported when the model has already started.
    f.finish([&](auto done) { model.start(done); });
    EXPECT_EQ(model.activity().size(), before);
}

TEST(AppModelStart, TheCodeTheStoreRenewsIsShownWithinFifteenSeconds) {
    ModelFixture f;
    AppModel& model = f.build();
    f.finish([&](auto done) { model.start(done); });
    const std::string first = model.pairingCode();
    ASSERT_EQ(first.size(), 8u);

    // One second short of the code's 600-second life, so every look at the store so far has
    // returned the same code.
    f.main->advance(std::chrono::seconds(599));
    EXPECT_EQ(model.pairingCode(), first);
    // Brings the clock to 614 seconds. With a look every 15 seconds, the fortieth falls at 600 and
    // picks up the new code.
    f.main->advance(std::chrono::seconds(15));  // the store's code is 600 s old by the tick at 600 s
    EXPECT_NE(model.pairingCode(), first);
    EXPECT_EQ(model.pairingCode().size(), 8u);
}

// The model's work, run inline as ever, but where the system won't let it
// bind a socket: the peer server can listen neither on the preferred port nor
// on a free one.
class PoolThatMayNotListen final : public TaskPool {
public:
    void run(std::function<void()> work) override { testkit::runWhereBindingIsRefused(work); }
};

TEST(AppModelStart, AServerThatCannotStartIsReportedAndStartUpGoesOn) {
    ModelFixture f;
    f.home.parts.preferredPort = 47999;
    // The pool has to be replaced before the model is built, so that the server's start runs
    // inside the refusal.
    f.pool = std::make_shared<PoolThatMayNotListen>();
    AppModel& model = f.build();
    f.finish([&](auto done) { model.start(done); });

    // The preferred port failed first, then the free one, whose error is the one told.
    std::vector<std::string> warnings;
    for (const LogRecord& record : f.home.log->records()) {
        if (record.level == LogLevel::warning) warnings.push_back(record.message);
    }
    // Only the preferred port's failure is a warning in this log. The free port's failure shows in
    // the status and in the activity log.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("port 47999 unavailable (")) << warnings[0];
    EXPECT_NE(warnings[0].find("tcp port 47999"), std::string::npos) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("); using a free port")) << warnings[0];
    const std::string status = model.serverStatus();
    ASSERT_EQ(status.rfind("Not sharing: ", 0), 0u) << status;
    // Cuts the reason out of the status line, so that the activity log can be checked for the very
    // same text further down.
    const std::string error = status.substr(std::string("Not sharing: ").size());
    // Port 0 asks the system for a free port, so this shows that the error told is the second
    // attempt's.
    EXPECT_NE(error.find("tcp port 0"), std::string::npos) << error;
    EXPECT_NE(error.find("Operation not permitted"), std::string::npos) << error;
    // Still 0, as nothing was bound; this is why discovery falls back to the preferred port below.
    EXPECT_EQ(f.services->port(), 0);

    const auto& log = model.activity();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 1].text, "Quillmere started on This Mac");
    // The failure stands where the sharing line would be after a normal start.
    EXPECT_EQ(log[log.size() - 2].kind, Kind::failure);
    EXPECT_EQ(log[log.size() - 2].text, "Couldn't start sharing this Mac: " + error);

    // Start-up went on: discovery advertises the preferred port, as no port
    // is bound, and browses; the code is shown; the first comparison ran.
    const auto published = f.network->published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].name, "This Mac");
    EXPECT_EQ(published[0].port, 47999);
    EXPECT_EQ(f.network->browsing().size(), 1u);
    EXPECT_EQ(model.pairingCode(), f.services->pairing()->currentCode(f.main->now()));
    EXPECT_TRUE(model.local());
    EXPECT_FALSE(model.isRefreshing());
}

TEST(AppModelStart, DiscoveryHidesThisMacAndFollowsAPairedMacToItsNewAddress) {
    ModelFixture f;
    AppModel& model = f.build();
    // Saved before start with port 47831, so that the answer below, with 50000, counts as a move.
    f.services->pairing()->savePeer(peer("STUDIO-ID", "Studio", 47831));
    f.finish([&](auto done) { model.start(done); });
    ASSERT_EQ(model.peers().size(), 1u);

    // Makes a service appear and then resolves it to an address, a port and an optional TXT
    // record, which is where the machine ID comes from.
    auto answer = [&](const std::string& name, const std::string& address, int port,
                      std::optional<ByteBlock> txt) {
        auto service = f.network->appear(name);
        ASSERT_TRUE(f.network->answer(service, FakeServiceDiscovery::resolution("host.local.", {address}, port, txt)));
    };
    // Carries this Mac's own identifier, so it must not be listed among the Macs found.
    answer("This Mac", "127.0.0.1", f.services->port(), txtWithID(f.services->parts().machineID.rawValue));
    // Without a TXT record there is no identifier. The Mac is still listed, but it can't be
    // matched to a paired one.
    answer("Nameless", "127.0.0.3", 4000, std::nullopt);
    answer("Studio", "127.0.0.1", 50000, txtWithID("STUDIO-ID"));
    f.main->runPending();

    ASSERT_EQ(model.discovered().size(), 2u);
    EXPECT_EQ(model.discovered()[0].name, "Nameless");
    EXPECT_FALSE(model.discovered()[0].machineID);
    EXPECT_EQ(model.discovered()[1].name, "Studio");
    ASSERT_EQ(model.peers().size(), 1u);
    // The new port has to reach both the model's list and the store; in the list alone it would be
    // lost at the next reload.
    EXPECT_EQ(model.peers().front().port, 50000);
    EXPECT_EQ(f.services->pairing()->peers().front().port, 50000);
    EXPECT_TRUE(f.logged(Kind::info, "Studio is now at 127.0.0.1"));

    // The same address again writes and logs nothing.
    const auto before = model.activity().size();
    answer("Studio", "127.0.0.1", 50000, txtWithID("STUDIO-ID"));
    EXPECT_EQ(model.activity().size(), before);
}

TEST(AppModelStart, TheVirtualMacIsTheOnlyDiscoveredMacAndIsPairedAtOnceWhenAsked) {
    for (const bool paired : {false, true}) {
        SCOPED_TRACE(paired ? "paired" : "not paired");
        // Its server isn't running yet, so its port has to be read after start, as the check on
        // the discovered Mac does.
        OtherMac virtualMac("Test Mac", false);  // the model starts its server
        ModelFixture f;
        // These switches are set before build, as firstRun is already done when the model is built
        // and not only after start.
        f.options.uitest = true;
        f.options.uitestPaired = paired;
        f.options.uitestSkipFirstRun = true;
        f.virtualMac = virtualMac.services;
        AppModel& model = f.build();
        EXPECT_TRUE(model.firstRun().done());
        f.finish([&](auto done) { model.start(done); });

        ASSERT_EQ(model.discovered().size(), 1u);
        EXPECT_EQ(model.discovered()[0],
                  (DiscoveredMac{"Test Mac", "127.0.0.1", virtualMac.services->port(), virtualMac.services->parts().machineID}));
        EXPECT_TRUE(f.network->published().empty());  // no local-network discovery in a simulated world
        // The model passes on the virtual Mac's own code, so that pairing can be tried without a
        // second screen.
        EXPECT_EQ(model.virtualCode(), virtualMac.code());
        if (paired) {
            EXPECT_EQ(names(model.peers()), std::vector<std::string>{"Test Mac"});
            ASSERT_TRUE(model.report());  // the first comparison was with it
            EXPECT_EQ(model.remote()->machineName, "Test Mac");
        } else {
            EXPECT_TRUE(model.peers().empty());
            // Being discovered isn't enough for a comparison: without a pairing there is no other
            // side to compare with.
            EXPECT_FALSE(model.report());
        }
    }
}

// Without avahi-daemon or the system bus nothing will ever be found: the model
// says discovery is off, the sharing line says what is true, and discovery
// coming back (or going again) is followed.
TEST(AppModelStart, DiscoveryThatCannotRunIsSaidToBeOffAndFollowedWhenItChanges) {
    struct Case {
        std::string what;
        bool withDiscovery;
        bool daemonAnswers;
        bool expectAvailable;
    };
    // In the last row the daemon would answer, but the model has no discovery to ask, so it still
    // counts as off.
    const std::vector<Case> cases = {
        {"daemon answers", true, true, true},
        {"daemon missing", true, false, false},
        {"no discovery at all", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFixture f;
        f.withDiscovery = c.withDiscovery;
        f.network->setAvailable(c.daemonAnswers);
        AppModel& model = f.build();
        EXPECT_TRUE(model.discoveryAvailable());  // nothing is known before start-up
        f.finish([&](auto done) { model.start(done); });

        EXPECT_EQ(model.discoveryAvailable(), c.expectAvailable);
        const std::string port = std::to_string(f.services->port());
        // The wording follows whether discovery works and not whether the server runs: the port is
        // named either way, as other Macs can still use it by address.
        const std::string sharing =
            c.expectAvailable ? "Sharing this Mac's setup on the local network (port " + port + ")"
                              : "Sharing this Mac's setup on port " + port +
                                    " with local-network discovery off; other Macs pair with it by address";
        EXPECT_TRUE(f.logged(Kind::info, sharing)) << f.lines().at(f.lines().size() - 2);
        // With the daemon missing the advertisement is still asked for once, so the count depends
        // only on there being a discovery at all.
        EXPECT_EQ(f.network->published().size(), c.withDiscovery ? 1u : 0u);

        // Nothing is there to report a change, so the rest applies to the first two rows.
        if (!c.withDiscovery) continue;
        // Flips the daemon's state and then restores it, so the two rows cover going away and
        // coming back in either order. The model has to follow at once, since no time is advanced
        // between the steps.
        f.network->setAvailable(!c.daemonAnswers);
        EXPECT_EQ(model.discoveryAvailable(), !c.daemonAnswers);
        f.network->setAvailable(c.daemonAnswers);
        EXPECT_EQ(model.discoveryAvailable(), c.daemonAnswers);
    }
}

}  // namespace
}  // namespace quillmere
