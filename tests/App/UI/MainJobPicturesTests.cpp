// The main job's still pictures (scripts/run.sh with no display, or with
// --pictures), taken by the real quillmere-screenshots program on the world a
// person keeps between runs. The pictures stage jobs in every state and a
// pairing with a wrong code; none of it may stay in that world, where the
// next pictures and the window would show it, nor may the copy of the world
// they work on stay in the temporary folder, however the run ends. Offscreen
// (on a virtual display of the test's own where the display going is the
// point), with real files; every wait is bounded.
#include "App/Core/Activity/ActivityLog.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "Platform/Clock.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/QuillmereProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tests/support/VirtualDisplay.hpp"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::QuillmereProgram;
using testkit::TemporaryDirectory;

// A whole set of pictures, under the sanitizers, on a busy machine.
constexpr auto mainJobPicturesLimit = 300s;

// Everything under `folder`, by path inside it: a file's bytes, "folder" for
// a folder, "link to" its target for a link.
std::map<std::string, std::string> worldContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            contents[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            contents[name] = "folder";
        } else {
            contents[name] = testkit::readFile(entry.path());
        }
    }
    return contents;
}

// What differs between two records of a folder's contents, by name: what
// was added, removed or changed.
std::vector<std::string> worldChanges(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
    std::vector<std::string> changes;
    for (const auto& [name, content] : after) {
        const auto was = before.find(name);
        if (was == before.end()) {
            changes.push_back("added " + name);
        } else if (was->second != content) {
            changes.push_back("changed " + name);
        }
    }
    for (const auto& [name, content] : before) {
        if (!after.contains(name)) changes.push_back("removed " + name);
    }
    return changes;
}

// How many pixels of two pictures differ; every pixel when their sizes do.
long long pixelsDiffering(const fs::path& one, const fs::path& other) {
    const QImage a = QImage(QString::fromStdString(one.string())).convertToFormat(QImage::Format_ARGB32);
    const QImage b = QImage(QString::fromStdString(other.string())).convertToFormat(QImage::Format_ARGB32);
    if (a.isNull() || b.isNull() || a.size() != b.size()) {
        return static_cast<long long>(std::max(a.width() * a.height(), b.width() * b.height())) + 1;
    }
    long long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return differing;
}

// Where one run of the pictures keeps what it makes: its home, its pictures,
// and its temporary folder, which it must leave as empty as it found it.
struct PicturesRun {
    TemporaryDirectory home;
    TemporaryDirectory temporary;
    TemporaryDirectory pictures;

    // The program, started on `world` as scripts/run.sh starts it, on Qt's
    // offscreen platform.
    std::unique_ptr<QuillmereProgram> start(const fs::path& world) const { return start(world, temporary.path()); }
    // The same with `temporaryFolder` as its temporary folder, on the X
    // display `display` when one is given.
    std::unique_ptr<QuillmereProgram> start(const fs::path& world, const fs::path& temporaryFolder,
                                            const std::string& display = {}) const {
        QuillmereProgram::Options options;
        options.program = "quillmere-screenshots";
        options.arguments = {"--uitest",     "--uitest-paired",   "--uitest-skip-first-run", "--uitest-root",
                             world.string(), "--screenshots-out", pictures.path().string()};
        options.environment = {{"TMPDIR", temporaryFolder.string()}};
        if (!display.empty()) {
            // What the display's libraries keep to the end is theirs, and a
            // program that loses its display ends without letting go of it;
            // the program's own leaks are checked where it ends offscreen.
            const char* sanitizer = std::getenv("ASAN_OPTIONS");
            options.environment.insert(options.environment.end(),
                                       {{"QT_QPA_PLATFORM", "xcb"},
                                        {"DISPLAY", display},
                                        {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") +
                                                             (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0"}});
        }
        return std::make_unique<QuillmereProgram>(home.path(), options);
    }
    fs::path picture(const std::string& name) const { return pictures / (name + ".png"); }
    // Once the first picture is saved (the app has compared with the other
    // Mac), or the program has ended.
    ::testing::AssertionResult firstPictureTaken(QuillmereProgram& program) const {
        if (!program.failure().empty()) return ::testing::AssertionFailure() << program.failure();
        if (!testkit::waitUntil([&] { return fs::exists(picture("overview")) || !program.running(); },
                                mainJobPicturesLimit)) {
            return ::testing::AssertionFailure() << "no picture in time:\n" << program.output();
        }
        if (!program.running()) return ::testing::AssertionFailure() << "ended:\n" << program.output();
        return ::testing::AssertionSuccess();
    }
};

// The copies of the world the runs have in `temporaryFolder`.
std::vector<std::string> copiesOfTheWorld(const fs::path& temporaryFolder) {
    std::vector<std::string> copies;
    for (const std::string& name : QuillmereProgram::namesIn(temporaryFolder)) {
        if (name.starts_with("quillmere-world-copy-")) copies.push_back(name);
    }
    return copies;
}

// Waits for `program`, started by `run`, to take every picture.
::testing::AssertionResult picturesTaken(const PicturesRun& run, QuillmereProgram& program) {
    if (!program.failure().empty()) return ::testing::AssertionFailure() << program.failure();
    const std::optional<std::int32_t> status = program.endsWithin(mainJobPicturesLimit);
    if (status != std::optional<std::int32_t>(0)) {
        return ::testing::AssertionFailure()
               << (status ? "ended with " + std::to_string(*status) : "still running") << ":\n"
               << program.output();
    }
    for (const char* name : {"overview", "progress", "progress-jobs", "pair-sheet-wrong-code", "panel"}) {
        if (!fs::exists(run.picture(name))) return ::testing::AssertionFailure() << "no picture of " << name;
    }
    return ::testing::AssertionSuccess();
}

// A world as a person keeps it: a folder of their own, with an app they
// installed and a line of what happened.
void keptWorldWithAJobOfTheirOwn(const fs::path& world) {
    fs::create_directories(world / "support");
    fs::permissions(world, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(world / "support", fs::perms::owner_all, fs::perm_options::replace);
    JobCenter jobs(world / "support");
    const auto ids = jobs.enqueue(SyncJob::Kind::app, {"Fixture Tool"});
    jobs.start(ids[0], "Homebrew (cask fixture-tool)");
    jobs.finish(ids[0], SyncJob::State::done, "Installed with Homebrew");
    std::vector<ActivityEntry> lines;
    ActivityLog(world / "support")
        .append(lines, ActivityEntry::Kind::success, "Installed Fixture Tool",
                std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

// Two runs on one world, fresh at first, show the same empty Progress page;
// the world holds nothing of them afterwards, and neither does the runs'
// temporary folder, where their copy of the world was.
TEST(MainJobPictures, TwoRunsOnOneWorldShowTheSameEmptyProgressPageAndLeaveNothingInIt) {
    TemporaryDirectory kept;
    const fs::path world = kept / "quillmere-world";
    fs::create_directory(world);
    fs::permissions(world, fs::perms::owner_all, fs::perm_options::replace);

    // A person's world, pictured alongside: the pictures show what is in it
    // (their job on the Progress page) and leave every file of it as it was.
    const fs::path theirs = kept / "their-world";
    keptWorldWithAJobOfTheirOwn(theirs);
    const auto before = worldContents(theirs);
    PicturesRun first;
    PicturesRun onTheirWorld;
    const auto onTheirs = onTheirWorld.start(theirs);
    ASSERT_TRUE(picturesTaken(first, *first.start(world)));
    EXPECT_EQ(worldChanges({}, worldContents(world)), std::vector<std::string>{})
        << "the pictures left files in the world";
    EXPECT_TRUE(fs::is_empty(first.temporary.path())) << "the copy of the world stayed";

    PicturesRun second;
    ASSERT_TRUE(picturesTaken(second, *second.start(world)));
    EXPECT_EQ(pixelsDiffering(first.picture("progress"), second.picture("progress")), 0)
        << "the second run's Progress page shows what the first one staged";
    EXPECT_EQ(worldChanges({}, worldContents(world)), std::vector<std::string>{})
        << "the pictures left files in the world";
    EXPECT_TRUE(fs::is_empty(second.temporary.path())) << "the copy of the world stayed";

    ASSERT_TRUE(picturesTaken(onTheirWorld, *onTheirs));
    EXPECT_EQ(worldChanges(before, worldContents(theirs)), std::vector<std::string>{})
        << "the pictures changed the person's world";
    EXPECT_GT(pixelsDiffering(first.picture("progress"), onTheirWorld.picture("progress")), 0)
        << "the Progress page doesn't show the person's job";
    EXPECT_TRUE(fs::is_empty(onTheirWorld.temporary.path())) << "the copy of the world stayed";
}

// A run stopped halfway ends, says it failed, and leaves nothing of it in the
// world (as `before` recorded it) or in its temporary folder.
void expectStoppedWithoutATrace(const PicturesRun& run, QuillmereProgram& program, const fs::path& world,
                                const std::map<std::string, std::string>& before) {
    const std::optional<std::int32_t> status = program.endsWithin(60s);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << program.output();
    EXPECT_EQ(*status, 1) << program.output();
    EXPECT_FALSE(fs::exists(run.picture("panel"))) << "it took every picture before it was stopped";
    EXPECT_EQ(worldChanges(before, worldContents(world)), std::vector<std::string>{})
        << "the pictures changed the world";
    EXPECT_TRUE(fs::is_empty(run.temporary.path())) << "the copy of the world stayed";
}

// Stopped halfway, by Ctrl-C, `kill` or a closed terminal, the pictures end
// in order: the run says it failed, and neither the world nor the temporary
// folder keeps anything of it.
class MainJobPicturesStopped : public ::testing::TestWithParam<int> {};

TEST_P(MainJobPicturesStopped, LeaveTheWorldAsItWasAndFail) {
    TemporaryDirectory kept;
    const fs::path world = kept / "quillmere-world";
    keptWorldWithAJobOfTheirOwn(world);
    const auto before = worldContents(world);

    PicturesRun run;
    const auto program = run.start(world);
    ASSERT_TRUE(run.firstPictureTaken(*program));
    ASSERT_TRUE(program->signal(GetParam())) << "ended before it was stopped:\n" << program->output();
    expectStoppedWithoutATrace(run, *program, world, before);
}

INSTANTIATE_TEST_SUITE_P(CtrlCKillAndClosedTerminal, MainJobPicturesStopped, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP";
                         });

// Ctrl-C in the terminal of scripts/run.sh reaches the display server that
// xvfb-run started as well as the program, and the display can go first: Qt
// then ends the program on its own, with exit(1). Whichever end comes first,
// the run fails and its copy of the world goes.
class MainJobPicturesDisplayGone : public ::testing::TestWithParam<bool> {};

TEST_P(MainJobPicturesDisplayGone, FailsAndLeavesNoCopy) {
    const bool programInterruptedToo = GetParam();
    testkit::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << display.failure();
    TemporaryDirectory kept;
    const fs::path world = kept / "quillmere-world";
    keptWorldWithAJobOfTheirOwn(world);
    const auto before = worldContents(world);

    PicturesRun run;
    const auto program = run.start(world, run.temporary.path(), display.name());
    ASSERT_TRUE(run.firstPictureTaken(*program)) << "\nthe display's server said:\n" << display.log();
    ASSERT_EQ(copiesOfTheWorld(run.temporary.path()).size(), 1u) << "the run has no copy of the world";
    display.endServer(SIGINT);
    // It may have ended already.
    if (programInterruptedToo) program->signal(SIGINT);
    expectStoppedWithoutATrace(run, *program, world, before);
}

INSTANTIATE_TEST_SUITE_P(CtrlCAtXvfbRun, MainJobPicturesDisplayGone, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "DisplayAndProgram" : "DisplayAlone");
                         });

// A world whose Applications is a plain file can't be set up: the program
// ends through std::exit with the setup's error, which names the world the
// person keeps (the copy is gone by then), and leaves no copy, time after
// time.
void worldThatCantBeSetUp(const fs::path& world) {
    fs::create_directory(world);
    fs::permissions(world, fs::perms::owner_all, fs::perm_options::replace);
    testkit::writeFile(world / "Applications", "not a folder");
}

TEST(MainJobPictures, AWorldThatCantBeSetUpFailsAndLeavesNoCopyRunAfterRun) {
    TemporaryDirectory kept;
    const fs::path world = kept / "quillmere-world";
    worldThatCantBeSetUp(world);
    PicturesRun run;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto program = run.start(world);
        ASSERT_EQ(program->failure(), "");
        EXPECT_EQ(program->endsWithin(mainJobPicturesLimit), std::optional<std::int32_t>(1)) << program->output();
        const std::string said = program->output();
        EXPECT_NE(said.find("--uitest setup failed: "), std::string::npos) << said;
        EXPECT_NE(said.find((world / "Applications").string()), std::string::npos) << said;
        EXPECT_EQ(said.find("quillmere-world-copy-"), std::string::npos) << said;
        EXPECT_EQ(QuillmereProgram::namesIn(run.temporary.path()), std::vector<std::string>{})
            << "run " << attempt << " left its copy of the world";
    }
    EXPECT_EQ(testkit::readFile(world / "Applications"), "not a folder");
}

// A run killed outright leaves its copy; the next run removes it. A copy
// whose run still goes on is another matter: a run beside it leaves it be.
TEST(MainJobPictures, ACopyAKilledRunLeftGoesWithTheNextRunWhileOneInUseStays) {
    TemporaryDirectory kept;
    const fs::path world = kept / "quillmere-world";
    fs::create_directory(world);
    fs::permissions(world, fs::perms::owner_all, fs::perm_options::replace);
    // The runs share their temporary folder, as runs of one person do.
    TemporaryDirectory temporary;

    PicturesRun killedRun;
    const auto killed = killedRun.start(world, temporary.path());
    ASSERT_TRUE(killedRun.firstPictureTaken(*killed));
    ASSERT_TRUE(killed->signal(SIGKILL));
    ASSERT_EQ(killed->endsWithin(60s), std::optional<std::int32_t>(SIGKILL)) << killed->output();
    const std::vector<std::string> leftByTheKill = copiesOfTheWorld(temporary.path());
    ASSERT_EQ(leftByTheKill.size(), 1u) << "a kill left no copy to remove";

    PicturesRun nextRun;
    const auto next = nextRun.start(world, temporary.path());
    ASSERT_TRUE(nextRun.firstPictureTaken(*next));
    const std::vector<std::string> nextOnly = copiesOfTheWorld(temporary.path());
    ASSERT_EQ(nextOnly.size(), 1u) << testing::PrintToString(nextOnly);
    EXPECT_NE(nextOnly, leftByTheKill) << "the copy the kill left stayed";

    // One that ends at once, having swept.
    const fs::path broken = kept / "broken-world";
    worldThatCantBeSetUp(broken);
    PicturesRun besideRun;
    const auto beside = besideRun.start(broken, temporary.path());
    ASSERT_EQ(beside->endsWithin(mainJobPicturesLimit), std::optional<std::int32_t>(1)) << beside->output();
    EXPECT_EQ(copiesOfTheWorld(temporary.path()), nextOnly) << "the copy of a run still going was removed";
    EXPECT_TRUE(next->running()) << next->output();

    ASSERT_TRUE(next->signal(SIGTERM));
    EXPECT_EQ(next->endsWithin(60s), std::optional<std::int32_t>(1)) << next->output();
    EXPECT_EQ(QuillmereProgram::namesIn(temporary.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillmere
