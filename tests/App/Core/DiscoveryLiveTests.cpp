/*
 * Runs two discovery objects in one process against a real avahi-daemon and waits until each has
 * reported both services, its own included. The bus address goes into the environment and the
 * daemon starts before either object is built. Both objects share one main executor, which the
 * test itself drives, so their handlers run inside the wait at the end.
 */
#include "App/Core/Discovery/Discovery.hpp"
#include "App/Core/Discovery/DiscoveryBackend.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "tests/support/PrivateAvahiDaemon.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillmere {
namespace {

// Two copies of the app on one (private) local network find each other
// through the system's mDNS daemon, every event arriving on the main thread.
TEST(DiscoveryLiveTests, TwoMacsOnOneNetworkListEachOtherWithTheirIdentifiers) {
    testkit::TemporaryDirectory folder;
    std::string whyNot;
    auto daemon = testkit::PrivateAvahiDaemon::create(folder.path(), whyNot);
    if (!daemon) GTEST_SKIP() << "Skipped: a private avahi-daemon in its own network namespace can't run here: " << whyNot;
    // D-Bus clients look this variable up when they connect to the system bus, so it must be set
    // before the discovery backends are made. The final 1 overwrites a value that is already
    // there.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", testkit::PrivateAvahiDaemon::busAddress().c_str(), 1);
    ASSERT_TRUE(daemon->startDaemon());

    ManualMainExecutor main;
    const auto mainThread = std::this_thread::get_id();
    // Both handlers fold their check in with &&, so a single call on another thread leaves this
    // false for good.
    bool everyListOnTheMainThread = true;
    auto log = std::make_shared<RecordingLogHandler>();
    const MachineID studioID{"2F1C0B8E-6D57-4E2B-9C64-0A7B33D1E0AA"};
    const MachineID officeID{"8A3E51C2-09B7-4F1D-A6E2-5C4D7B9F1E03"};

    std::vector<DiscoveredMac> seenByStudio;
    std::vector<DiscoveredMac> seenByOffice;
    Bonjour studio(studioID, liveServiceDiscovery(main, Logger("velmora.app", LogLevel::info, log)));
    Bonjour office(officeID, liveServiceDiscovery(main, Logger("velmora.app", LogLevel::info, log)));
    studio.start("Studio", 47831, [&](const std::vector<DiscoveredMac>& list) {
        everyListOnTheMainThread = everyListOnTheMainThread && std::this_thread::get_id() == mainThread;
        seenByStudio = list;
    });
    office.start("Office", 47832, [&](const std::vector<DiscoveredMac>& list) {
        everyListOnTheMainThread = everyListOnTheMainThread && std::this_thread::get_id() == mainThread;
        seenByOffice = list;
    });

    // Vectors compare element by element, so the order counts: Office stands before Studio because
    // lists are sorted by name.
    const std::vector<DiscoveredMac> both{{"Office", "127.0.0.1", 47832, officeID},
                                          {"Studio", "127.0.0.1", 47831, studioID}};
    EXPECT_TRUE(main.runUntil([&] { return seenByStudio == both && seenByOffice == both; },
                              std::chrono::seconds(30)))
        << testing::PrintToString(seenByStudio.size()) << " / " << testing::PrintToString(seenByOffice.size())
        << "\n" << daemon->log();
    EXPECT_TRUE(everyListOnTheMainThread);
}

}  // namespace
}  // namespace quillmere
