/*
 * Exercises switching start-at-login on and off through a desktop entry file, and then the shared
 * updater object. The login tests work in temporary directories, so entries are written there
 * instead of in the user's own folder. Switching reports success as nullopt and failure as a
 * sentence, which is why its result is compared with nullopt throughout. One test changes
 * XDG_CONFIG_HOME for the whole process, because the default path is derived from it, and has to
 * put it back before it ends.
 */
#include "App/Core/Services/AppUpdaterController.hpp"
#include "App/Core/Services/LoginItem.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillmere {
namespace {

using testkit::readFile;
using testkit::TemporaryDirectory;
using testkit::writeFile;

TEST(LoginItem, RegisteringWritesTheAutostartEntryAndUnregisteringRemovesIt) {
    TemporaryDirectory home;
    const auto entry = home / ".config/autostart/quillmere.desktop";
    EXPECT_FALSE(LoginItem::isEnabled(entry));

    EXPECT_EQ(LoginItem::set(true, entry, "/opt/Quillmere/bin/quillmere"), std::nullopt);
    EXPECT_TRUE(LoginItem::isEnabled(entry));
    const std::string text = readFile(entry);
    // A backward search limited to position 0 can match only at the very start, so the group
    // header must be the first line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/Quillmere/bin/quillmere\"\n"), std::string::npos) << text;

    EXPECT_EQ(LoginItem::set(true, entry, "/opt/Quillmere/bin/quillmere"), std::nullopt) << "twice is fine";
    EXPECT_EQ(LoginItem::set(false, entry, "/opt/Quillmere/bin/quillmere"), std::nullopt);
    EXPECT_FALSE(LoginItem::isEnabled(entry));
    EXPECT_EQ(LoginItem::set(false, entry, "/opt/Quillmere/bin/quillmere"), std::nullopt) << "already off";
}

TEST(LoginItem, APathIsQuotedAndEscapedSoItStaysOneProgram) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping add up: a dollar sign becomes \$ for the quoted Exec argument and
    // then \\$ for the entry's string value, so one backslash in a path ends as four. A percent
    // sign is doubled because a single one starts a field code.
    for (const Case& c : {Case{"/home/a b/quillmere", R"(Exec="/home/a b/quillmere")"},
                          Case{"/opt/$HOME/`id`", R"(Exec="/opt/\\$HOME/\\`id\\`")"},
                          Case{"/opt/100%/q", R"(Exec="/opt/100%%/q")"},
                          Case{R"(/opt/back\slash/"q")", R"(Exec="/opt/back\\\\slash/\\"q\\"")"}}) {
        const auto text = LoginItem::entryText(c.path);
        ASSERT_TRUE(text) << c.path;
        EXPECT_NE(text->find(std::string("\n") + c.exec + "\n"), std::string::npos) << *text;
    }
    // A newline would end the Exec line and begin a second one, so no text is made at all.
    EXPECT_EQ(LoginItem::entryText("/opt/q\nExec=/bin/evil"), std::nullopt);
    EXPECT_EQ(LoginItem::entryText("relative/quillmere"), std::nullopt);
}

TEST(LoginItem, AFailureComesBackAsASentence) {
    TemporaryDirectory home;
    // A plain file called .config keeps the folder below it from being created, which forces the
    // failure without relying on permissions.
    writeFile(home / ".config", "a file where the folder should be");
    const auto entry = home / ".config/autostart/quillmere.desktop";
    const auto failure = LoginItem::set(true, entry, "/usr/bin/quillmere");
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
    EXPECT_FALSE(LoginItem::isEnabled(entry));
    // The folder is still blocked here, yet the sentence is about the program's path, so that
    // problem takes precedence.
    EXPECT_EQ(LoginItem::set(true, entry, "relative"), "this program's location can't be opened at login: relative");
}

TEST(LoginItem, TheEntryLivesInTheUsersAutostartFolder) {
    TemporaryDirectory config;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before the first setenv, which may invalidate the pointer from getenv.
    // Later the pointer serves only to tell a variable that was unset from one that was set but
    // empty.
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    EXPECT_EQ(LoginItem::defaultEntryPath(), config / "autostart/quillmere.desktop");
    EXPECT_EQ(LoginItem::set(true), std::nullopt);
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_NE(readFile(config / "autostart/quillmere.desktop").find("Exec=\"/"), std::string::npos);
    EXPECT_EQ(LoginItem::set(false), std::nullopt);
    EXPECT_FALSE(LoginItem::isEnabled());
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
    EXPECT_EQ(LoginItem::defaultEntryPath().filename(), "quillmere.desktop");
    // Two levels above the file is the configuration folder; had the relative value been used, its
    // name would be "config".
    EXPECT_NE(LoginItem::defaultEntryPath().parent_path().parent_path().filename(), "config");
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(AppUpdaterController, OneUpdaterStartedOnceThatSaysThereIsNoUpdater) {
    auto& first = AppUpdaterController::shared();
    auto& second = AppUpdaterController::shared();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(&first.controller(), &second.controller());
    EXPECT_TRUE(first.controller().isStarted());
    EXPECT_NE(first.controller().checkForUpdates().find("no updater"), std::string::npos);
}

}  // namespace
}  // namespace quillmere
