// This Mac's capture with a Homebrew that never answers: the comparison
// finishes once the capture's bound has passed, says why in the inventory's
// warnings, and leaves no command running; quitting ends a capture under way.
#include "App/Core/Services/ServiceParts.hpp"
#include "SyncCore/Setup/ProcessCommandRunner.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/support/NeverAnswers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::ModelFixture;
using testkit::NeverAnswers;
using testkit::OtherMac;

// An upper limit for waits on processes and threads, well above the 1 second bound used below, so
// that a slow machine doesn't fail the tests.
constexpr auto childLimit = 20s;

// Homebrew at `brew`, asked through a real runner with `bound`, as the app
// asks it.
std::shared_ptr<ProcessCommandRunner> askHomebrewAt(testkit::ServicesHome& home, const std::filesystem::path& brew,
                                                    std::chrono::milliseconds bound) {
    // One runner serves both the inspector and the capture, so the same bound covers the commands
    // of both. Both tests set these parts before the services are made from `home`.
    auto runner = std::make_shared<ProcessCommandRunner>(ProcessCommandRunner::Bound{bound, 100ms});
    home.parts.inspector = ToolInspector(runner, {brew.string()}, ToolInspector::isExecutableFile);
    home.parts.captureRunner = runner;
    return runner;
}

bool holds(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

TEST(AppModelCapture, AHomebrewThatNeverAnswersCostsTheComparisonOneBoundAndLeavesNothingRunning) {
    OtherMac studio;
    ModelFixture f;
    // This brew ignores SIGTERM, so asking it politely to stop isn't enough to end it.
    NeverAnswers brew(f.home.home / "opt" / "homebrew" / "bin" / "brew", NeverAnswers::OnSIGTERM::isIgnored);
    askHomebrewAt(f.home, brew.path(), 1s);
    AppModel& model = f.build();
    ASSERT_TRUE(f.pairWith(studio));
    // Pairing has already run one comparison. Its brew must be gone before the refresh, or the
    // last check couldn't tell which of the two left a process behind.
    ASSERT_TRUE(brew.goneWithin(childLimit)) << "the pairing's comparison left Homebrew running";

    bool busySeen = false;
    f.finish([&](auto done) {
        model.refresh(done);
        // Read before `finish` starts running the executor, while the refresh is still under way.
        busySeen = model.isRefreshing();
    });

    EXPECT_TRUE(busySeen);
    EXPECT_FALSE(model.isRefreshing());
    // The timeout belongs in the inventory's warnings; it is not an error of the comparison.
    EXPECT_EQ(model.lastError(), std::nullopt);
    ASSERT_TRUE(model.report()) << "the comparison with the other Mac didn't finish";
    ASSERT_TRUE(model.local());
    const auto& warnings = model.local()->warnings;
    EXPECT_TRUE(holds(warnings, "brew --version didn't finish within 1 second, so it was ended")) << warnings.size();
    // Once one command has run out of time the next isn't tried, so the wait is about 1 second and
    // not one bound for each command.
    EXPECT_TRUE(holds(warnings, "brew bundle dump --file=- --force wasn't run, as Homebrew didn't finish within 1 second"));
    ASSERT_TRUE(model.local()->tools.homebrew);
    // Homebrew is still listed as present, though its version was never learnt.
    EXPECT_EQ(model.local()->tools.homebrew->version, "");
    EXPECT_TRUE(brew.goneWithin(childLimit)) << "Homebrew or its child is still running";
}

TEST(AppServicesCapture, AnEndOfTheServicesEndsTheCaptureUnderWayAndItsCommand) {
    testkit::ServicesHome home;
    NeverAnswers brew(home.home / "bin" / "brew", NeverAnswers::OnSIGTERM::isIgnored);
    // With a bound of an hour the timeout can't end the command during the test, which leaves the
    // shutdown to do it.
    askHomebrewAt(home, brew.path(), std::chrono::hours(1));
    const auto services = home.make();

    // localInventory blocks until the capture ends, so it needs a thread of its own while this one
    // calls shutdown.
    auto capture = std::async(std::launch::async, [&] { return services->localInventory(true); });
    // Shutting down before the command has started would test a different path.
    ASSERT_TRUE(brew.startedWithin(childLimit));
    services->shutdown();

    // Checked before `get`, which would wait without limit.
    ASSERT_EQ(capture.wait_for(childLimit), std::future_status::ready) << "the capture still waits for Homebrew";
    const MachineInventory inventory = capture.get();
    // An interrupted capture still returns an inventory, with the reason among its warnings, and
    // doesn't throw through the future.
    EXPECT_TRUE(holds(inventory.warnings, "couldn't run " + brew.path().string() + ": the program is ending"))
        << (inventory.warnings.empty() ? "" : inventory.warnings.front());
    EXPECT_TRUE(brew.goneWithin(childLimit)) << "Homebrew or its child is still running";
}

}  // namespace
}  // namespace quillmere
