// The main job's still pictures (scripts/run.sh with no display, or with
// --pictures), taken by the real quillmere-screenshots program on the world a
// person keeps between runs. The pictures stage jobs in every state and a
// pairing with a wrong code; none of it may stay in that world, where the
// next pictures and the window would show it. Offscreen, with real files;
// every wait is bounded.
#include "App/Core/Activity/ActivityLog.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "Platform/Clock.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/QuillmereProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

    // The program, started on `world` as scripts/run.sh starts it.
    std::unique_ptr<QuillmereProgram> start(const fs::path& world) const {
        QuillmereProgram::Options options;
        options.program = "quillmere-screenshots";
        options.arguments = {"--uitest",     "--uitest-paired",   "--uitest-skip-first-run", "--uitest-root",
                             world.string(), "--screenshots-out", pictures.path().string()};
        options.environment = {{"TMPDIR", temporary.path().string()}};
        return std::make_unique<QuillmereProgram>(home.path(), options);
    }
    fs::path picture(const std::string& name) const { return pictures / (name + ".png"); }
};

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

// Stopped halfway, by Ctrl-C or `kill`, the pictures end in order: the run
// says it failed, and neither the world nor the temporary folder keeps
// anything of it.
class MainJobPicturesStopped : public ::testing::TestWithParam<int> {};

TEST_P(MainJobPicturesStopped, LeaveTheWorldAsItWasAndFail) {
    TemporaryDirectory kept;
    const fs::path world = kept / "quillmere-world";
    keptWorldWithAJobOfTheirOwn(world);
    const auto before = worldContents(world);

    PicturesRun run;
    const auto program = run.start(world);
    ASSERT_EQ(program->failure(), "");
    // The first picture is saved once the app has compared with the other Mac.
    ASSERT_TRUE(testkit::waitUntil([&] { return fs::exists(run.picture("overview")) || !program->running(); },
                                   mainJobPicturesLimit))
        << program->output();
    ASSERT_TRUE(program->signal(GetParam())) << "ended before it was stopped:\n" << program->output();
    const std::optional<std::int32_t> status = program->endsWithin(60s);
    ASSERT_TRUE(status.has_value()) << "still running:\n" << program->output();
    EXPECT_EQ(*status, 1) << program->output();
    EXPECT_FALSE(fs::exists(run.picture("panel"))) << "it took every picture before the signal came";
    EXPECT_EQ(worldChanges(before, worldContents(world)), std::vector<std::string>{})
        << "the pictures changed the world";
    EXPECT_TRUE(fs::is_empty(run.temporary.path())) << "the copy of the world stayed";
}

INSTANTIATE_TEST_SUITE_P(CtrlCAndKill, MainJobPicturesStopped, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace quillmere
