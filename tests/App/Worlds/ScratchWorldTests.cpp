/*
 * Checks that a scratch copy of a kept world carries over its files, modes and links, and goes
 * away with the object that made it. The fixture points TMPDIR at a folder of its own, so the copy
 * and anything left behind can be looked for there, while the kept world lives in a second folder.
 * The tests make a world, open a scratch on it in an inner scope where its removal matters, and
 * then look at both folders.
 */
#include "App/Worlds/ScratchWorld.hpp"

#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::TemporaryDirectory;
using testkit::writeFile;

// The system's temporary folder is a folder of the test's own while it lives.
class ScratchWorldTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary;
    TemporaryDirectory kept;
    // Stays empty when TMPDIR was not set, so that TearDown can tell "unset it" from "put this
    // value back".
    std::optional<std::string> previous;

    void SetUp() override {
        // The value is copied into a string before setenv runs, because setenv may invalidate the
        // pointer that getenv returned.
        if (const char* saved = std::getenv("TMPDIR")) previous = saved;
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
    }
    void TearDown() override {
        if (previous) {
            ::setenv("TMPDIR", previous->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // The paired flag is set besides the root so that a test can see an option other than the root
    // survive in the scratch's own options.
    static LaunchOptions optionsFor(const fs::path& root) {
        LaunchOptions options;
        options.uitest = true;
        options.uitestPaired = true;
        options.uitestRoot = root.string();
        return options;
    }
};

TEST_F(ScratchWorldTest, HoldsTheWorldsFilesAndGoesWithEverythingDoneToItWithoutTouchingTheWorld) {
    const fs::path world = kept / "world";
    writeFile(world / "support" / "progress.json", "[]");
    // Modes are set outright, since the ones new files get depend on the umask; the copy is then
    // compared with known values.
    fs::permissions(world / "support" / "progress.json", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    fs::permissions(world / "support", fs::perms::owner_all, fs::perm_options::replace);
    writeFile(kept / "outside", "not the world's");
    fs::create_symlink(kept / "outside", world / "support" / "link");

    // Declared outside the block because the path is still needed once the scratch, and the folder
    // with it, is gone.
    fs::path copy;
    {
        const ScratchWorld scratch(optionsFor(world));
        copy = scratch.root();
        EXPECT_EQ(copy.parent_path(), temporary.path());
        EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_all);
        EXPECT_EQ(scratch.options().uitestRoot, copy.string());
        EXPECT_TRUE(scratch.options().uitestPaired) << "the other options are kept";

        EXPECT_EQ(readFile(copy / "support" / "progress.json"), "[]");
        EXPECT_EQ(fs::status(copy / "support" / "progress.json").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(copy / "support").permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::read_symlink(copy / "support" / "link"), kept / "outside") << "a link stays a link";

        // One file is overwritten and one is new: neither may reach the kept world, and the
        // removal must also take the file that the world never had.
        writeFile(copy / "support" / "progress.json", "[staged]");
        writeFile(copy / "support" / "activity.json", "[staged]");
    }
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::is_empty(temporary.path()));
    EXPECT_EQ(readFile(world / "support" / "progress.json"), "[]");
    EXPECT_FALSE(fs::exists(world / "support" / "activity.json"));
    // Removing the copy must delete the link itself and not follow it to its target.
    EXPECT_EQ(readFile(kept / "outside"), "not the world's");
}

// A missing world is no error: the scratch is an empty folder, and making it must not create the
// kept root as a side effect.
TEST_F(ScratchWorldTest, AWorldNotMadeYetGivesAnEmptyCopyAndIsNotMade) {
    const fs::path world = kept / "not-yet";
    {
        const ScratchWorld scratch(optionsFor(world));
        EXPECT_TRUE(fs::is_directory(scratch.root()));
        EXPECT_TRUE(fs::is_empty(scratch.root()));
    }
    EXPECT_FALSE(fs::exists(world));
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

// An error met in the copy is told of the world a person keeps: the copy is
// gone by the time they read it.
TEST_F(ScratchWorldTest, AnErrorInTheCopyNamesTheKeptWorld) {
    const fs::path world = kept / "world";
    fs::create_directory(world);
    const ScratchWorld scratch(optionsFor(world));
    const std::string copy = scratch.root().string();
    // The copy's path occurs twice in the message, so replacing just the first occurrence would
    // fail here.
    EXPECT_EQ(scratch.namingTheKeptWorld("Not a directory [" + copy + "/Applications], nor " + copy + "/support"),
              "Not a directory [" + world.string() + "/Applications], nor " + world.string() + "/support");
    EXPECT_EQ(scratch.namingTheKeptWorld("nothing of it"), "nothing of it");
}

TEST_F(ScratchWorldTest, WhatCantBeAWorldIsRefusedBeforeAnythingIsCopied) {
    fs::create_directory(kept / "elsewhere");
    fs::create_directory_symlink(kept / "elsewhere", kept / "link");
    // The link leads to a real folder, so a check that follows links would accept it; the refusal
    // has to look at the link itself.
    testkit::expectThrows<SetupError>([&] { ScratchWorld scratch(optionsFor(kept / "link")); },
                                      [](const SetupError& e) {
                                          EXPECT_NE(e.description().find("symbolic link"), std::string::npos);
                                      });
    writeFile(kept / "file", "not a folder");
    EXPECT_THROW(ScratchWorld scratch(optionsFor(kept / "file")), SetupError);
    // Both refusals must leave the temporary folder without even an empty copy.
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

}  // namespace
}  // namespace quillmere
