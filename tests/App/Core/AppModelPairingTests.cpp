#include "App/Core/Services/ServiceParts.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Secure/PeerKeyStore.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/support/LoopbackHTTPServer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmere {
namespace {

using testkit::ModelFixture;
using testkit::OtherMac;
using Kind = ActivityEntry::Kind;

// A port on 127.0.0.1 where nothing listens: bound for a moment, then let go.
std::uint16_t unusedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the structure leaves the port at 0, which asks the system to pick a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname reads this as the size of the buffer and writes back the size it used, so it
    // must be set before the call.
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    // The port is stored in network byte order and has to be turned round before it is used as a
    // number.
    return ntohs(address.sin_port);
}

// The banner and the log both show this sentence unchanged, with no "Couldn't reach" in front.
const std::string clockSentence =
    "The two Macs' clocks are more than 5 minutes apart. Turn on Set time automatically in Date & Time on both.";

// Each refusal a real Mac (or something that isn't one) gives, as the banner
// words it for the user.
TEST(AppModelPairing, EachFailingPeerGetsItsSentenceInTheBannerAndALineInTheLog) {
    // One Studio serves all the attempts, while this Mac is built anew for each, so peers, banner
    // and log start out empty every time.
    OtherMac studio;
    testkit::LoopbackHTTPServer stranger([](const std::string&) {
        return testkit::LoopbackHTTPServer::Response{404, "not here"};
    });
    const std::uint16_t nobody = unusedPort();

    // The two flags mark texts that are only compared up to a point, because what follows, such as
    // the system's reason for a failed connection, isn't fixed here.
    struct Attempt {
        std::string what;
        std::uint16_t port;
        std::string code;
        std::string banner;
        bool bannerIsPrefix;
        std::string logLine;
        bool logIsPrefix;
    };
    // A malformed code such as "AB!" gets the same sentence as a wrong one. For the stranger the
    // two texts differ: the banner has a sentence for the user, the log the error's name.
    const std::vector<Attempt> attempts = {
        {"wrong code", studio.port, "ABCD1234",
         "Couldn't reach 127.0.0.1: the pairing code is wrong or has expired", false,
         "Pairing with 127.0.0.1 failed: the pairing code is wrong or has expired", false},
        {"no server", nobody, "ABCD1234", "Couldn't reach 127.0.0.1: can't reach 127.0.0.1: ", true,
         "Pairing with 127.0.0.1 failed: can't reach 127.0.0.1: ", true},
        {"not Quillmere", stranger.port(), "ABCD1234", "That Mac isn't running Quillmere.", false,
         "Pairing with 127.0.0.1 failed: notQuillmere", true},
        {"a code that isn't one", studio.port, "AB!", "Couldn't reach 127.0.0.1: the pairing code is wrong or has expired",
         false, "Pairing with 127.0.0.1 failed: the pairing code is wrong or has expired", false},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        ModelFixture f;
        AppModel& model = f.build();
        bool done = false;
        // Starts as true so that the check below passes only if the callback really reported
        // false.
        bool paired = true;
        model.pair("127.0.0.1", attempt.port, attempt.code, [&](bool ok) {
            paired = ok;
            done = true;
        });
        ASSERT_TRUE(f.main->runUntil([&] { return done; }));
        EXPECT_FALSE(paired);
        // An ASSERT, because the lines below read through the optional.
        ASSERT_TRUE(model.lastError());
        if (attempt.bannerIsPrefix) {
            EXPECT_EQ(model.lastError()->rfind(attempt.banner, 0), 0u) << *model.lastError();
        } else {
            EXPECT_EQ(*model.lastError(), attempt.banner);
        }
        ASSERT_FALSE(model.activity().empty());
        // The log puts its newest entry first, so front() is the line this attempt wrote.
        const auto& line = model.activity().front();
        EXPECT_EQ(line.kind, Kind::failure);
        if (attempt.logIsPrefix) {
            EXPECT_EQ(line.text.rfind(attempt.logLine, 0), 0u) << line.text;
        } else {
            EXPECT_EQ(line.text, attempt.logLine);
        }
        // A refused pairing leaves nothing half done: no peer is listed and none is selected.
        EXPECT_TRUE(model.peers().empty());
        EXPECT_FALSE(model.selectedPeerID());
    }
}

TEST(AppModelPairing, AMacWhoseClockIsOffGetsTheClockSentenceAndKeepsThePreviousReport) {
    OtherMac studio;
    ModelFixture f;
    AppModel& model = f.build();
    ASSERT_TRUE(f.pairWith(studio));
    // Pairing already ran a comparison, so there is a report to lose before the failing one
    // starts.
    ASSERT_TRUE(model.report());
    // A copy, because the model's own report could be replaced by the refresh it is compared with.
    const SetupReport before = *model.report();
    ASSERT_TRUE(model.onlinePeers().contains(studio.services->parts().machineID));

    // Only Studio's clock moves. Six minutes is just past the five that the sentence names.
    studio.home.clock->advance(std::chrono::minutes(6));
    f.finish([&](auto done) { model.refresh(done); });

    EXPECT_EQ(model.lastError(), clockSentence);
    EXPECT_EQ(model.activity().front().kind, Kind::failure);
    EXPECT_EQ(model.activity().front().text, clockSentence);
    // Studio was online after pairing and is taken out of the set by the failure, although it did
    // answer.
    EXPECT_FALSE(model.onlinePeers().contains(studio.services->parts().machineID));
    ASSERT_TRUE(model.report());
    EXPECT_EQ(*model.report(), before);
    EXPECT_FALSE(model.isRefreshing());
}

TEST(AppModelPairing, APairedMacThatStopsSpeakingTheSealedProtocolIsNotQuillmere) {
    OtherMac studio;
    ModelFixture f;
    AppModel& model = f.build();
    ASSERT_TRUE(f.pairWith(studio));

    // The Mac's address now leads to something else that answers 404.
    testkit::LoopbackHTTPServer stranger([](const std::string&) {
        return testkit::LoopbackHTTPServer::Response{404, ""};
    });
    // Only the saved address changes; the pairing itself stays, so the refresh still treats the
    // stranger as Studio.
    f.services->updateAddress(studio.services->parts().machineID, "127.0.0.1", stranger.port());
    // The address was changed in the services, below the model, so the model has to read its list
    // of peers again.
    model.reloadPeers();
    f.finish([&](auto done) { model.refresh(done); });
    EXPECT_EQ(model.lastError(), "That Mac isn't running Quillmere.");
    // For a Mac already paired the log repeats the banner, without the "Pairing with" prefix that
    // a failed pairing gets.
    EXPECT_EQ(model.activity().front().text, "That Mac isn't running Quillmere.");
}

TEST(AppModelPairing, APairingSavesTheMacSelectsItAndComparesWithIt) {
    OtherMac studio;
    // Tile sizes of 64 there and 48 here are the one difference between the two Macs. Both are
    // written before pairing, because pairing compares at once.
    studio.home.dock->write(JSONValue::object({{"tilesize", JSONValue(64)}}));
    ModelFixture f;
    f.home.dock->write(JSONValue::object({{"tilesize", JSONValue(48)}}));
    AppModel& model = f.build();
    // An old error, to show that a successful pairing clears the banner.
    model.lastError = std::string("an old banner");

    ASSERT_TRUE(f.pairWith(studio));

    ASSERT_EQ(model.peers().size(), 1u);
    EXPECT_EQ(model.peers().front().name, "Studio");
    EXPECT_EQ(model.selectedPeerID(), studio.services->parts().machineID);
    EXPECT_TRUE(f.logged(Kind::success, "Paired with Studio"));
    EXPECT_FALSE(model.lastError());
    ASSERT_TRUE(model.local());
    ASSERT_TRUE(model.remote());
    EXPECT_EQ(model.remote()->machineName, "Studio");
    ASSERT_TRUE(model.report());
    ASSERT_EQ(model.report()->settings.size(), 1u);
    EXPECT_EQ(model.report()->settings.front().item, "dock");
    EXPECT_TRUE(model.onlinePeers().contains(studio.services->parts().machineID));
    EXPECT_FALSE(model.isRefreshing());
    // The number is the count of entries in the report, here the single dock entry.
    EXPECT_EQ(model.summary(), "1 differences from Studio");
    // The other Mac now knows this one too.
    ASSERT_EQ(studio.services->pairing()->peers().size(), 1u);
    EXPECT_EQ(studio.services->pairing()->peers().front().name, "This Mac");
}

// Two copies on one computer that started in the other order: the address
// this Mac saved for Studio now reaches its own server, which would refuse a
// sealed request as "not paired". The banner and the log say what happened,
// Studio stays paired, and discovery following it to its port mends it.
TEST(AppModelComparison, ASavedAddressThatNowLeadsToThisMacIsSaidSoUntilDiscoveryFindsTheMacAgain) {
    OtherMac studio;
    ModelFixture f;
    AppModel& model = f.build();
    // The server has to be running before its port can be asked for; the check below relies on 0
    // meaning that there is none.
    f.finish([&](auto done) { model.start(done); });
    const std::uint16_t ownPort = f.services->port();
    ASSERT_NE(ownPort, 0);
    ASSERT_TRUE(f.pairWith(studio));
    ASSERT_TRUE(model.report());
    const SetupReport before = *model.report();
    const MachineID studioID = studio.services->parts().machineID;

    // From here on Studio's record points at this Mac's own server, while its ID and key are still
    // Studio's.
    f.services->updateAddress(studioID, "127.0.0.1", ownPort);
    model.reloadPeers();
    f.finish([&](auto done) { model.refresh(done); });

    // The sentence names the saved address with its port, so it is put together from the port the
    // server was given in this run.
    const std::string sentence = "Couldn't reach Studio: its saved address 127.0.0.1:" + std::to_string(ownPort) +
                                 " now leads to this Mac; once it has been found at its new address (or "
                                 "paired again), press Compare Again";
    EXPECT_EQ(model.lastError(), sentence);
    EXPECT_EQ(model.activity().front().kind, Kind::failure);
    EXPECT_EQ(model.activity().front().text, sentence);
    EXPECT_FALSE(model.onlinePeers().contains(studioID));
    // As with any failed comparison, the earlier report is kept and must still equal the copy
    // taken above.
    ASSERT_TRUE(model.report());
    EXPECT_EQ(*model.report(), before);
    // Still paired: the record (at the address it had) and the key stay.
    ASSERT_EQ(model.peers().size(), 1u);
    EXPECT_EQ(model.peers().front().machineID, studioID);
    EXPECT_EQ(model.peers().front().port, ownPort);
    EXPECT_TRUE(f.services->peerKeys()->key(studioID));

    // Discovery finds Studio where it listens now; the next comparison reaches it.
    auto service = f.network->appear("Studio");
    // The answer carries Studio's machine ID in its TXT record, which ties the service found to
    // the stored peer. The port is the one Studio really listens on.
    ASSERT_TRUE(f.network->answer(service, testkit::FakeServiceDiscovery::resolution(
                                               "studio.local.", {"127.0.0.1"}, studio.port,
                                               testkit::txtWithID(studioID.rawValue))));
    // Delivers the discovery result. No reloadPeers() is needed this time, because the model
    // follows the change by itself.
    f.main->runPending();
    EXPECT_EQ(model.peers().front().port, studio.port);
    f.finish([&](auto done) { model.refresh(done); });
    // The comparison that gets through also removes the banner left by the failed one.
    EXPECT_FALSE(model.lastError());
    EXPECT_TRUE(model.onlinePeers().contains(studioID));
}

// Pairing with an address that leads to this Mac itself (its own port, by any
// local name) is said so, rather than as the refusal of a Mac that isn't
// there; nothing is paired and this Mac's code stays as it was.
TEST(AppModelPairing, PairingWithThisMacsOwnAddressIsSaidSoAndChangesNothing) {
    ModelFixture f;
    AppModel& model = f.build();
    // Without a running server this Mac would have no port of its own to be pointed at.
    f.finish([&](auto done) { model.start(done); });
    const std::string port = std::to_string(f.services->port());
    // This Mac's own valid code is used, so a refusal can't be put down to a wrong code.
    const std::string code = model.pairingCode();
    // One is an address and the other a name that has to be looked up; both must be recognised as
    // this Mac.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        bool done = false;
        bool paired = true;
        model.pair(host, f.services->port(), code, [&](bool ok) {
            paired = ok;
            done = true;
        });
        ASSERT_TRUE(f.main->runUntil([&] { return done; }));
        EXPECT_FALSE(paired);
        // The host appears as it was typed, so the localhost round expects "localhost:" and the
        // port, not 127.0.0.1.
        const std::string reason =
            host + ":" + port + " leads to this Mac itself; pair with the address the other Mac shows";
        EXPECT_EQ(model.lastError(), "Couldn't reach " + host + ": " + reason);
        EXPECT_EQ(model.activity().front().kind, Kind::failure);
        EXPECT_EQ(model.activity().front().text, "Pairing with " + host + " failed: " + reason);
    }
    EXPECT_TRUE(model.peers().empty());
    EXPECT_TRUE(f.services->pairing()->peers().empty());
    // The code is the same one as before both attempts, so neither of them used it up or had it
    // replaced.
    EXPECT_EQ(f.services->pairing()->currentCode(f.home.clock->now()), code);
}

TEST(AppModelComparison, WithoutAPairedMacOnlyThisMacIsCapturedAndNothingIsReported) {
    ModelFixture f;
    AppModel& model = f.build();
    // The report and the remote inventory are filled in first, so that finding them empty
    // afterwards shows they were cleared.
    model.report = SetupReport{};
    model.remote = MachineInventory{};
    f.finish([&](auto done) { model.refresh(done); });
    ASSERT_TRUE(model.local());
    EXPECT_EQ(model.local()->machineName, "This Mac");
    EXPECT_FALSE(model.remote());
    EXPECT_FALSE(model.report());
    // Having no paired Mac isn't an error: there is no banner and no line in the log.
    EXPECT_FALSE(model.lastError());
    EXPECT_TRUE(model.activity().empty());
}

TEST(AppModelComparison, ARequestWhileOneRunsReturnsAtOnce) {
    ModelFixture f;
    AppModel& model = f.build();
    int finished = 0;
    // The count is still 0 after this call, because the callback waits for the main-thread queue.
    model.refresh([&] { ++finished; });  // its result is still on its way to the main thread
    ASSERT_TRUE(model.isRefreshing());
    // Finds a comparison under way and calls its callback before returning, which takes the count
    // to 1. It starts nothing of its own.
    model.refresh([&] { ++finished; });
    EXPECT_EQ(finished, 1);  // the second one, at once
    // Delivers the first comparison's result, and with it the second and last count.
    f.main->runPending();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(model.isRefreshing());
}

TEST(AppModelComparison, ASuccessfulComparisonPrunesTicksAndGivesNewlyMissingAppsTheirFirstPlan) {
    OtherMac studio;
    // Only Studio gets a tile size, so dock/tilesize is a difference that outlasts the refresh
    // below.
    studio.home.dock->write(JSONValue::object({{"tilesize", JSONValue(64)}}));
    ModelFixture f;
    AppModel& model = f.build();
    ASSERT_TRUE(f.pairWith(studio));

    // Ticks and plans as the user left them, partly for things no longer different.
    model.selectedApps = std::set<std::string>{"gone.app"};
    model.appPlan = std::map<std::string, InstallPlan>{{"gone.app", InstallPlan::appStore()}};
    model.selectedTools = std::set<std::string>{"brew:gone"};
    // A settings tick is written item/key. One of the two is still in the report and stays, the
    // other isn't and goes.
    model.selectedSettings = std::set<std::string>{"dock/tilesize", "dock/gone"};
    f.finish([&](auto done) { model.refresh(done); });

    EXPECT_TRUE(model.selectedApps().empty());
    EXPECT_EQ(model.appPlan().count("gone.app"), 1u);  // plans are never dropped here
    EXPECT_TRUE(model.selectedTools().empty());
    EXPECT_EQ(model.selectedSettings(), std::set<std::string>{"dock/tilesize"});
}

TEST(AppModelComparison, NewlyMissingAppsGetTheirFirstPlanAndChosenPlansStay) {
    OtherMac studio;
    testkit::writeApp(studio.home.home.path() / "Applications-system", "Fixture Tool", "com.example.tool", "1.0");
    testkit::writeApp(studio.home.home.path() / "Applications-system", "Fixture Other", "com.example.other", "2.0");
    ModelFixture f;
    AppModel& model = f.build();
    // The user's choice has to be in place before pairing, because pairing runs the comparison
    // that hands out the default plans.
    model.appPlan = std::map<std::string, InstallPlan>{{"com.example.other", InstallPlan::webSearch("mine")}};
    ASSERT_TRUE(f.pairWith(studio));

    ASSERT_TRUE(model.report());
    ASSERT_EQ(model.report()->missingApps.size(), 2u);
    // front() below needs at least one plan, so this is checked before it is used.
    for (const auto& app : model.report()->missingApps) {
        ASSERT_FALSE(app.plans.empty()) << app.app.bundleID;
    }
    // Looked up by bundle ID, so the test doesn't depend on the order of the report.
    const auto& tool = *std::find_if(model.report()->missingApps.begin(), model.report()->missingApps.end(),
                                     [](const MissingApp& a) { return a.app.bundleID == "com.example.tool"; });
    // An app without a plan gets the first one offered; the one chosen beforehand stays, even
    // though it isn't that app's first.
    EXPECT_EQ(model.appPlan().at("com.example.tool"), tool.plans.front());
    EXPECT_EQ(model.appPlan().at("com.example.other"), InstallPlan::webSearch("mine"));
    EXPECT_TRUE(model.selectedApps().empty());  // nothing is ticked by a comparison
}

TEST(AppModelForgetting, ForgettingDropsTheMacItsKeyAndWithTheLastOneTheReport) {
    OtherMac studio("Studio");
    OtherMac attic("Attic");
    ModelFixture f;
    AppModel& model = f.build();
    ASSERT_TRUE(f.pairWith(studio));
    ASSERT_TRUE(f.pairWith(attic));
    ASSERT_EQ(model.peers().size(), 2u);
    EXPECT_EQ(model.peers().front().name, "Attic");
    // Each successful pairing moves the selection to the newly paired Mac.
    EXPECT_EQ(model.selectedPeerID(), attic.services->parts().machineID);
    ASSERT_TRUE(model.report());
    // Copied before forgetting, because the entry it comes from is about to leave the list.
    const auto atticID = attic.services->parts().machineID;
    ASSERT_TRUE(f.services->peerKeys()->key(atticID));

    model.forget(model.peers().front());
    EXPECT_TRUE(f.logged(Kind::info, "Forgot Attic"));
    EXPECT_FALSE(f.services->peerKeys()->key(atticID));
    ASSERT_EQ(model.peers().size(), 1u);
    // The forgotten Mac was the selected one, so the selection passes to the one that remains.
    EXPECT_EQ(model.selectedPeerID(), studio.services->parts().machineID);
    EXPECT_TRUE(model.report());  // kept until the next comparison
    EXPECT_TRUE(model.remote());

    model.forget(model.peers().front());
    EXPECT_TRUE(model.peers().empty());
    EXPECT_FALSE(model.selectedPeerID());
    // With no Mac left there is nothing for the report to be about, so it goes together with the
    // remote inventory.
    EXPECT_FALSE(model.report());
    EXPECT_FALSE(model.remote());
    EXPECT_TRUE(model.local());  // not touched
}

// The answering side of a pairing: another Mac pairs with this one through its
// peer server, and this Mac lists it (and selects it) at once, without a
// restart. Two complete copies talk over 127.0.0.1.
TEST(AppModelPairing, AMacThatPairsWithThisOneIsListedHereAtOnce) {
    ModelFixture here;
    AppModel& model = here.build();
    // Starts this Mac's server, which the other copy needs to reach; the port used below comes
    // from it.
    here.finish([&](auto done) { model.start(done); });
    ASSERT_TRUE(model.peers().empty());

    ModelFixture office("Office");
    office.build();
    bool done = false;
    bool paired = false;
    // The code is the one this Mac shows, handed to the other copy as a user would type it in
    // there.
    office.model->pair("127.0.0.1", here.services->port(), model.pairingCode(), [&](bool ok) {
        paired = ok;
        done = true;
    });
    // Only the office's queue is run here. This Mac may already have answered, but its model can't
    // list the office yet.
    ASSERT_TRUE(office.main->runUntil([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(paired) << office.model->lastError().value_or("");

    // Now this Mac's own queue is run until the news of the pairing has reached its model.
    ASSERT_TRUE(here.main->runUntil([&] { return !model.peers().empty(); }, std::chrono::seconds(30)));
    ASSERT_EQ(model.peers().size(), 1u);
    EXPECT_EQ(model.peers().front().name, "Office");
    EXPECT_EQ(model.selectedPeerID(), office.services->parts().machineID);
    // The answering side selects the new peer but doesn't compare, unlike the side that started
    // the pairing.
    EXPECT_EQ(model.summary(), "Not compared yet");

    // Forgetting it on this Mac is followed the same way, once.
    model.forget(model.peers().front());
    // Lets any notice that the forgetting has queued arrive, to check that it doesn't bring the
    // peer back.
    here.main->runPending();
    EXPECT_TRUE(model.peers().empty());
    EXPECT_FALSE(model.selectedPeerID());
}

}  // namespace
}  // namespace quillmere
