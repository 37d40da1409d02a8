// The app as the quillmere program puts it together ends with every thread
// it started joined, from the main thread, before the model and windows go.
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/UI/AppAssembly.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/Worlds/UITestWorld.hpp"
#include "Platform/HTTPFetch.hpp"
#include "tests/App/UI/WidgetHarness.hpp"
#include "tests/support/PeerThreadsEnd.hpp"
#include "tests/support/ProcessResources.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

std::string pingAddress(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/ping"; }

// The threads of the app: those nobody names take the name of the program
// (the thread that started them had it), and the peer server names its own.
// Qt's workers, which Qt names and keeps for reuse until the application
// object goes, are not counted.
std::size_t appThreads() {
    const std::vector<std::string> names = testkit::ProcessResources::threadNames();
    const std::string& program = names.front();  // the main thread's task comes first
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [&program](const std::string& name) {
        return name == program || name.starts_with("peer.");
    }));
}

TEST(AppAssembly, ShutdownLeavesNoThreadOfTheAppOrOfTheWorldsVirtualMac) {
    testkit::TemporaryDirectory root;
    const std::size_t before = appThreads();
    auto assembled = testkit::assembleWorldApp(root.path(), false);
    ASSERT_NE(assembled, nullptr);
    ASSERT_NE(assembled->services->mainExecutor(), nullptr) << "the services hold the app's main executor";
    assembled->app->launch();
    // Up and compared with the virtual Mac over 127.0.0.1: both servers, the
    // model's pool and the timers have all run.
    ASSERT_TRUE(testkit::processUntil(
        [&] { return assembled->model->report().has_value() && !assembled->model->isRefreshing(); }, 60s));
    const std::shared_ptr<AppServices> virtualMac = UITestWorld::virtualMac();
    ASSERT_NE(virtualMac, nullptr);
    const std::uint16_t virtualPort = virtualMac->port();
    ASSERT_NE(virtualPort, 0);
    HTTPFetch::Options quick;
    quick.timeout = 5s;
    EXPECT_EQ(HTTPFetch::get(pingAddress(virtualPort), quick).status, 200);
    EXPECT_GT(appThreads(), before);

    assembled->shutdown();
    EXPECT_EQ(appThreads(), before)
        << "every thread of this Mac's services and of the virtual Mac is joined";
    EXPECT_EQ(testkit::PeerThreadsEnd::peerThreads(), 0u);
    EXPECT_EQ(UITestWorld::virtualMac(), nullptr) << "the world let its virtual Mac go";
    EXPECT_EQ(virtualMac->port(), 0);
    EXPECT_THROW(HTTPFetch::get(pingAddress(virtualPort), quick), std::exception);

    // The main executor was stopped last: nothing reaches the model any more.
    bool ran = false;
    assembled->services->mainExecutor()->post([&ran] { ran = true; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);

    assembled->shutdown();  // idempotent
    assembled.reset();
    EXPECT_EQ(appThreads(), before);
}

}  // namespace
}  // namespace quillmere
