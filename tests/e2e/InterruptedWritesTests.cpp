// Writers killed in the middle of an atomic write leave their temporary file
// behind; the next store, archive or transport to open the folder removes what
// is a minute old. Real processes (the quillmere-interrupted-writer helper),
// killed for real.

#include "Platform/ChildProcess.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Engine/ConflictArchive.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Transports/ICloudDriveTransport.hpp"
#include "SyncCore/Transports/LocalFolderDownloader.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::TemporaryDirectory;

constexpr int kKills = 50;

std::filesystem::path writerPath() {
    const char* binaryDir = std::getenv("QUILLMERE_TEST_BINARY_DIR");
    if (!binaryDir) return {};
    return std::filesystem::path(binaryDir) / "tests" / "quillmere-interrupted-writer";
}

std::set<std::filesystem::path> temporaries(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (RegularFile::isTemporaryName(it->path().filename().string())) found.insert(it->path());
    }
    return found;
}

// Starts the writer and kills it as soon as a temporary file it is writing
// shows up (a real process, so the wait is real; bounded).
void killMidWrite(const std::string& mode, const std::filesystem::path& folder) {
    const std::set<std::filesystem::path> before = temporaries(folder);
    ChildProcess child;
    ChildProcess::Launch launch{writerPath().string(), {mode, folder.string()}, std::nullopt,
                                ChildProcess::Input::nullDevice, ChildProcess::Output::inherit};
    ASSERT_EQ(ChildProcess::start(launch, child), std::nullopt);
    const bool seen = testkit::waitUntil([&] {
        const std::set<std::filesystem::path> now = temporaries(folder);
        return std::any_of(now.begin(), now.end(), [&](const auto& file) { return !before.contains(file); });
    }, 20s);
    ::kill(child.id(), SIGKILL);
    EXPECT_EQ(child.wait(), SIGKILL);
    ASSERT_TRUE(seen) << "the writer never began a write";
}

// Leftovers are removed only once they are a minute old: they are aged here,
// as a minute of waiting would.
void age(const std::set<std::filesystem::path>& files) {
    for (const auto& file : files) {
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - 2min);
    }
}

class InterruptedWritesTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (writerPath().empty() || !std::filesystem::exists(writerPath())) {
            GTEST_SKIP() << "quillmere-interrupted-writer not found (QUILLMERE_TEST_BINARY_DIR names the build folder)";
        }
    }

    // Opens the folder the way the application would and uses it once.
    void openAndUse(const std::filesystem::path& folder) {
        const std::string& mode = GetParam();
        if (mode == "store") {
            FileStateStore store(folder);
            EXPECT_EQ(store.allItems(), std::vector<std::string>{"dock"});
            EXPECT_TRUE(store.load("dock").has_value()) << "the last whole state is intact";
        } else if (mode == "archive") {
            ConflictArchive archive(folder);
            EXPECT_EQ(archive.prune(std::chrono::hours(24), Date{std::chrono::milliseconds{1'767'225'600'000}}), 0u);
        } else {
            ICloudDriveTransport transport(folder, std::make_shared<LocalFolderDownloader>(), nullptr, 1.0, 0.1,
                                           Logger("test", LogLevel::error));
            EXPECT_TRUE(transport.pull("dock").has_value()) << "the last whole document is intact";
        }
    }

    TemporaryDirectory home;
};

TEST_P(InterruptedWritesTest, KilledWritersLeaveNoTemporaryFileAfterTheNextOpen) {
    const std::filesystem::path folder = home.path() / GetParam();
    std::filesystem::create_directories(folder);
    // One whole write first, so there is something the kills must not damage.
    killMidWrite(GetParam(), folder);
    for (const auto& file : temporaries(folder)) std::filesystem::remove(file);
    {
        // Let a writer finish one write undisturbed.
        ChildProcess child;
        ChildProcess::Launch launch{writerPath().string(), {GetParam(), folder.string()}, std::nullopt,
                                    ChildProcess::Input::nullDevice, ChildProcess::Output::pipes};
        ASSERT_EQ(ChildProcess::start(launch, child), std::nullopt);
        bool wrote = false;
        child.readOutput([&](int stream, std::string_view chunk) {
            if (stream == 0 && chunk.find("wrote") != std::string_view::npos && !wrote) {
                wrote = true;
                ::kill(child.id(), SIGKILL);
            }
        });
        child.wait();
        ASSERT_TRUE(wrote);
    }

    for (int kill = 0; kill < kKills; ++kill) {
        killMidWrite(GetParam(), folder);
        if (HasFatalFailure()) return;
    }
    const std::set<std::filesystem::path> left = temporaries(folder);
    ASSERT_FALSE(left.empty()) << "the kills left nothing behind, so this test shows nothing";

    // A fresh one may belong to a writer at work: it stays.
    const std::filesystem::path fresh = *left.begin();
    std::set<std::filesystem::path> old = left;
    old.erase(fresh);
    age(old);
    openAndUse(folder);
    EXPECT_EQ(temporaries(folder), std::set<std::filesystem::path>{fresh});

    // Once it is old too, the next open removes it as well.
    age({fresh});
    openAndUse(folder);
    EXPECT_TRUE(temporaries(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(Writers, InterruptedWritesTest, ::testing::Values("store", "archive", "transport"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(TemporaryNameTest, OnlyOurOwnTemporaryNamesAreRecognised) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {".dock.json.tmp-3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},  // a push
        {".dock.json.tmp-0123456789abcdef", true},                      // a store or the archive
        {".com.apple.dock.plist.tmp-k2j4h5g6f7", true},                 // a preference file
        {".dock.json.0123456789abcdef.tmp", true},                      // the earlier form
        {"dock.json.tmp-0123", false},                                  // not hidden
        {".dock.json.tmp-", false},
        {".dock.json.tmp-../x", false},
        {".tmp-abc", false},
        {".dock.json", false},
        {".dock.json.0123456789abcdeg.tmp", false},
        {"20200101T000000Z-x.tmp", false},
        {".dock.json.icloud", false},
    };
    for (const auto& [name, ours] : cases) EXPECT_EQ(RegularFile::isTemporaryName(name), ours) << name;
}

TEST(TemporaryNameTest, OnlyOldRegularFilesWithOurNamesAreRemoved) {
    TemporaryDirectory folder;
    const auto write = [&](const std::string& name) {
        testkit::writeFile(folder.path() / name, "x");
        return folder.path() / name;
    };
    const auto oldTemporary = write(".dock.json.tmp-abc123");
    const auto youngTemporary = write(".wallpaper.json.tmp-abc123");
    const auto document = write("dock.json");
    const auto oldOther = write(".notes.txt");
    std::filesystem::create_directory(folder.path() / ".folder.tmp-abc");
    std::filesystem::create_symlink(document, folder.path() / ".link.json.tmp-abc");
    const auto inside = folder.path() / ".folder.tmp-abc" / ".x.json.tmp-abc";
    testkit::writeFile(inside, "x");
    for (const auto& file : {oldTemporary, document, oldOther, inside}) {
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - 2min);
    }

    EXPECT_EQ(RegularFile::removeLeftoverTemporaries(folder.path()), 1u);
    EXPECT_FALSE(std::filesystem::exists(oldTemporary));
    for (const auto& kept : {youngTemporary, document, oldOther, inside, folder.path() / ".link.json.tmp-abc"}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << kept;
    }
    EXPECT_EQ(RegularFile::removeLeftoverTemporaries(folder.path() / "missing"), 0u);
}

}  // namespace
}  // namespace quillmere
