/*
 * Builds small trees of app bundles on disk and compares the scanner's records and warnings with
 * exact lists. The main test puts good bundles, duplicates, links, pipes and damaged property
 * lists into one tree, so that it checks sorting, sources and silent skips together. The others
 * take single rules apart: links within a root, permissions, the choice between duplicates, path
 * containers, name cleaning and groups of equivalent identifiers. System and user roots are both
 * folders in a temporary home, so the real Applications folders play no part.
 */
#include "SyncCore/Setup/Inventory/AppScanner.hpp"

#include "Platform/PropertyList.hpp"
#include "SyncCore/Setup/Inventory/AppAliases.hpp"
#include "tests/support/OrdinaryUser.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::TemporaryDirectory;
using testkit::writeFile;

enum class Form { xml, binary };

// A folder with just Contents/Info.plist is enough for the scanner to list it. The property list
// can be XML or binary, and both have to read the same.
void makeBundle(const fs::path& bundle, PropertyList::Dictionary info, Form form = Form::xml) {
    fs::create_directories(bundle / "Contents");
    const PropertyList plist = PropertyList::dictionary(std::move(info));
    writeFile(bundle / "Contents/Info.plist", form == Form::xml ? plist.xmlData() : plist.binaryData());
}

PropertyList::Dictionary withID(const std::string& id, PropertyList::Dictionary more = {}) {
    // emplace leaves an existing key alone, so an identifier already present in more would win
    // over id.
    more.emplace("CFBundleIdentifier", PropertyList::string(id));
    return more;
}

PropertyList text(const std::string& s) { return PropertyList::string(s); }

AppRecord app(std::string id, std::string name, std::string version, AppRoot root, std::string path,
              AppSource source = AppSource::direct(), bool needsInstaller = false) {
    // Worked out before path is moved from. As expected records get their container from the
    // scanner's own function, the main test also checks a few containers against plain strings.
    std::string container = AppScanner::container(path);
    return AppRecord(std::move(id), std::move(name), std::move(version), root, std::move(path), std::move(container),
                     std::move(source), needsInstaller);
}

class AppScannerTest : public ::testing::Test {
protected:
    TemporaryDirectory home;
    TemporaryDirectory outside;
    // Neither root is created here. They come into being with the first bundle, which lets a test
    // leave one missing. Both initialisers read home, so it has to be declared first.
    fs::path system = home / "Applications-system";
    fs::path user = home / "Applications";
};

// Alpha's display name holds only spaces and invisible characters, so its CFBundleName is used,
// and its version " 1.0 \n" becomes "1.0".
TEST_F(AppScannerTest, ListsATreeWithItsOrderAndWarnings) {
    // Plain bundles in both forms, names and versions to clean.
    makeBundle(system / "Alpha.app",
               withID("com.example.alpha", {{"CFBundleDisplayName", text("\u200B  \u200E")},
                                            {"CFBundleName", text("Alpha")},
                                            {"CFBundleShortVersionString", text(" 1.0 \n")}}));
    // This folder inside the bundle is what sets the needsInstaller flag, the trailing true in
    // Alpha's expected record.
    fs::create_directories(system / "Alpha.app/Contents/Library/LaunchServices");
    // With no name in its property list the app is named after its file, giving "zeta". It sorts
    // last, as upper and lower case are not told apart in the order.
    makeBundle(system / "zeta.app", withID("com.example.zeta"), Form::binary);
    makeBundle(system / "B.app", withID("com.example.b1", {{"CFBundleName", text("Beta")}}), Form::binary);
    makeBundle(user / "Beta.app", withID("com.example.b2", {{"CFBundleName", text("beta")}}));
    // Sub-folders: a vendor folder, Utilities, a folder whose name looks like a bundle but isn't.
    makeBundle(system / "Vendor/Suite.app",
               withID("com.example.suite", {{"CFBundleDisplayName", text("Suite\u200E")}}), Form::binary);
    // Two folders below the root is too deep, so this one is not listed, while Vendor/Suite.app
    // one level up is.
    makeBundle(system / "Vendor/Deeper/Hidden.app", withID("com.example.deeper"));
    makeBundle(system / "Utilities/Tool.app", withID("com.example.tool", {{"CFBundleShortVersionString", text("3")}}));
    makeBundle(system / "Foo.APP/Inner.app", withID("com.example.inner"));
    // Sub-folders are searched in the system root but not in the user root, so this bundle stays
    // out.
    makeBundle(user / "Sub/Never.app", withID("com.example.never"));
    makeBundle(system / ".Dot.app", withID("com.example.dot"));
    // Sources: a receipt beats a cask entry.
    makeBundle(system / "Store.app", withID("com.example.store"));
    fs::create_directories(system / "Store.app/Contents/_MASReceipt");
    // The cask map passed to scan names Store.app too, yet the record must say App Store because
    // of this receipt.
    writeFile(system / "Store.app/Contents/_MASReceipt/receipt", "r");
    makeBundle(system / "Cask.app", withID("com.example.cask"));
    // One identifier three times.
    makeBundle(system / "Dup.app", withID("com.example.dup"));
    makeBundle(system / "Vendor/Dup.app", withID("com.example.dup"), Form::binary);
    // The copy at the top of the system root wins over both the vendor folder's and the user's,
    // and each copy passed over gives one warning.
    makeBundle(user / "Dup.app", withID("com.example.dup"));
    // Never listed: the system's browser, bundles without a usable identifier or plist.
    makeBundle(system / "Safari.app", withID("com.apple.Safari"));
    makeBundle(system / "NoID.app", {{"CFBundleName", text("x")}});
    makeBundle(system / "EmptyID.app", withID(""));
    fs::create_directories(system / "Garbage.app/Contents");
    writeFile(system / "Garbage.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>");
    fs::create_directories(system / "Array.app/Contents");
    // A valid property list, but its top level is an array, so there is no dictionary to take an
    // identifier from.
    writeFile(system / "Array.app/Contents/Info.plist", PropertyList::array({text("x")}).xmlData());
    writeFile(system / "File.app", "not a folder");
    // Links: a loop, a link out of the root, a folder link back to the root,
    // an Info.plist that is a link to a file outside.
    fs::create_directory_symlink("Loop.app", system / "Loop.app");
    fs::create_directory_symlink("Again", system / "Again");
    makeBundle(outside.path() / "Escape.app", withID("com.example.escape"));
    fs::create_directory_symlink(outside.path() / "Escape.app", system / "Escape.app");
    fs::create_directory_symlink("../" + (outside.path() / "Escape.app").filename().string(), system / "Rel.app");
    // Following this link would lead back into the root and list every app a second time.
    fs::create_directory_symlink(".", system / "Self");
    fs::create_directory_symlink(outside.path(), system / "Elsewhere");
    fs::create_directories(system / "Stolen.app/Contents");
    writeFile(outside.path() / "Info.plist", PropertyList::dictionary(withID("com.example.stolen")).xmlData());
    // The bundle itself lies inside the root, but its property list leads out of it, so the link
    // is not followed and nothing is listed.
    fs::create_symlink(outside.path() / "Info.plist", system / "Stolen.app/Contents/Info.plist");
    // A FIFO in place of an Info.plist and in place of a bundle: never opened for reading.
    fs::create_directories(system / "Pipe.app/Contents");
    // Opening a pipe for reading blocks until a writer appears, so a scanner that tried it would
    // hang here instead of failing.
    ASSERT_EQ(::mkfifo((system / "Pipe.app/Contents/Info.plist").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((system / "Fifo.app").c_str(), 0600), 0);
    // An Info.plist over the size limit.
    fs::create_directories(system / "Big.app/Contents");
    // The comma expression first creates the empty file and then yields its path, since
    // resize_file needs an existing file. The result is one byte over the limit.
    fs::resize_file((writeFile(system / "Big.app/Contents/Info.plist", ""), system / "Big.app/Contents/Info.plist"),
                    AppScanner::maxInfoPlistBytes + 1);

    const AppScanner scanner(system, user);
    // The map goes from a bundle's file name to its cask token.
    const AppScanner::Result result = scanner.scan({{"Cask.app", "cask-token"}, {"Store.app", "store-cask"}});

    const std::vector<AppRecord> expected{
        app("com.example.alpha", "Alpha", "1.0", AppRoot::system, "Alpha.app", AppSource::direct(), true),
        app("com.example.b1", "Beta", "", AppRoot::system, "B.app"),
        app("com.example.b2", "beta", "", AppRoot::user, "Beta.app"),
        app("com.example.cask", "Cask", "", AppRoot::system, "Cask.app", AppSource::homebrewCask("cask-token")),
        app("com.example.dup", "Dup", "", AppRoot::system, "Dup.app"),
        app("com.example.inner", "Inner", "", AppRoot::system, "Foo.APP/Inner.app"),
        app("com.example.store", "Store", "", AppRoot::system, "Store.app", AppSource::appStore()),
        app("com.example.suite", "Suite", "", AppRoot::system, "Vendor/Suite.app"),
        app("com.example.tool", "Tool", "3", AppRoot::system, "Utilities/Tool.app"),
        app("com.example.zeta", "zeta", "", AppRoot::system, "zeta.app"),
    };
    EXPECT_EQ(result.apps, expected);
    // Foo.APP has no property list of its own, so it counts as a folder and becomes the container
    // of the app inside. Utilities is different: there the container is the app's own path.
    EXPECT_EQ(result.apps[5].container, "Foo.APP");
    EXPECT_EQ(result.apps[7].container, "Vendor");
    EXPECT_EQ(result.apps[8].container, "Utilities/Tool.app");
    // Only the oversized list and the duplicates give warnings, and the other unusable bundles are
    // dropped in silence. Paths are relative to their own root, which is why the last line names
    // Dup.app twice.
    EXPECT_EQ(result.warnings,
              (std::vector<std::string>{
                  "skipped " + (system / "Big.app").string() + ": its Info.plist is larger than 8 MiB",
                  "com.example.dup is installed twice (Dup.app and Vendor/Dup.app); using Dup.app",
                  "com.example.dup is installed twice (Dup.app and Dup.app); using Dup.app",
              }));
    // Same tree, same answer.
    EXPECT_EQ(scanner.scan({{"Cask.app", "cask-token"}, {"Store.app", "store-cask"}}), result);
}

TEST_F(AppScannerTest, LinkInsideTheRootIsFollowed) {
    makeBundle(system / "Xcode-beta.app", withID("com.apple.dt.Xcode", {{"CFBundleName", text("Xcode")}}));
    // The target is relative, so it is resolved from the folder that holds the link and stays
    // within the root. Link and bundle then count as two installs of one identifier, and the
    // shorter name is used.
    fs::create_directory_symlink("Xcode-beta.app", system / "Xcode.app");
    const AppScanner::Result result = AppScanner(system, user).scan({});
    ASSERT_EQ(result.apps.size(), 1u);
    EXPECT_EQ(result.apps[0].relativePath, "Xcode.app");
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "com.apple.dt.Xcode is installed twice (Xcode.app and Xcode-beta.app); using Xcode.app"}));
}

TEST_F(AppScannerTest, MissingRootsAreQuietAndAnUnreadableOneWarns) {
    if (testkit::rerunAsOrdinaryUser()) return;  // permissions don't bind the superuser
    EXPECT_EQ(AppScanner(home / "none", home / "none2").scan({}), AppScanner::Result{});
    writeFile(home / "plain", "x");
    // A plain file given as a root is treated like a missing one, with no apps and no warning.
    EXPECT_EQ(AppScanner(home / "plain", home / "none").scan({}), AppScanner::Result{});
    fs::create_directories(system);
    makeBundle(user / "User.app", withID("com.example.user"));
    fs::permissions(system, fs::perms::none);
    const AppScanner::Result result = AppScanner(system, user).scan({});
    // Access is given back before the checks, so that the tree can be removed even if one of them
    // fails.
    fs::permissions(system, fs::perms::owner_all);
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"couldn't list " + system.string() + ": Permission denied"}));
    // The failure of one root doesn't stop the scan of the other.
    EXPECT_EQ(result.apps.size(), 1u);
}

TEST_F(AppScannerTest, AnUnreadableBundleOrSubfolderIsSkippedWithoutAWarning) {
    if (testkit::rerunAsOrdinaryUser()) return;  // permissions don't bind the superuser
    makeBundle(system / "Kept.app", withID("com.example.kept"));
    makeBundle(system / "Sealed.app", withID("com.example.sealed"));
    // Three kinds of closed door follow: an unreadable property list, a closed bundle and a closed
    // sub-folder.
    fs::permissions(system / "Sealed.app/Contents/Info.plist", fs::perms::none);
    makeBundle(system / "Locked.app", withID("com.example.locked"));
    makeBundle(system / "Vendor/Inside.app", withID("com.example.inside"));
    for (const char* closed : {"Locked.app", "Vendor"}) fs::permissions(system / closed, fs::perms::none);
    const AppScanner::Result result = AppScanner(system, user).scan({});
    for (const char* closed : {"Locked.app", "Vendor"}) fs::permissions(system / closed, fs::perms::owner_all);
    EXPECT_EQ(result.apps, std::vector<AppRecord>{app("com.example.kept", "Kept", "", AppRoot::system, "Kept.app")});
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
}

TEST_F(AppScannerTest, DuplicatePreferenceKeys) {
    // Identifier, name and version are the same throughout, so only root and path can decide.
    const auto rec = [](AppRoot root, std::string path) { return app("x", "x", "", root, std::move(path)); };
    // The rules apply in turn. The system root wins even from a deeper folder, then the shallower
    // path, then the shorter one, so Vendor/Foo.app beats Other/Foo Pro.app although Other sorts
    // first. Paths equal in all that are compared as text, which puts A/Foo.app before B/Bar.app.
    EXPECT_TRUE(AppScanner::duplicatePreference(rec(AppRoot::system, "Vendor/Foo.app"), rec(AppRoot::user, "Foo.app")));
    EXPECT_TRUE(AppScanner::duplicatePreference(rec(AppRoot::system, "Foo.app"), rec(AppRoot::system, "A/Foo.app")));
    EXPECT_TRUE(AppScanner::duplicatePreference(rec(AppRoot::system, "Vendor/Foo.app"),
                                                rec(AppRoot::system, "Other/Foo Pro.app")));
    EXPECT_TRUE(AppScanner::duplicatePreference(rec(AppRoot::system, "A/Foo.app"), rec(AppRoot::system, "B/Bar.app")));
    // The previous pair swapped round must give false, as an ordering can't prefer both sides.
    EXPECT_FALSE(AppScanner::duplicatePreference(rec(AppRoot::system, "B/Bar.app"), rec(AppRoot::system, "A/Foo.app")));
    // Characters, not bytes: "é" written as e and a combining accent is one.
    EXPECT_TRUE(AppScanner::duplicatePreference(rec(AppRoot::system, "A/Cafe\xCC\x81.app"),
                                                rec(AppRoot::system, "B/Cafes.app")));
}

TEST(AppScannerPiecesTest, ContainerAndCleaning) {
    EXPECT_EQ(AppScanner::container("Foo.app"), "Foo.app");
    EXPECT_EQ(AppScanner::container("Utilities/Foo.app"), "Utilities/Foo.app");
    EXPECT_EQ(AppScanner::container("Vendor/Foo.app"), "Vendor");
    // Empty parts from leading or doubled slashes are ignored, so the first real folder is still
    // found.
    EXPECT_EQ(AppScanner::container("/Vendor//Foo.app"), "Vendor");
    const PropertyList number = PropertyList::integer(3);
    // The zero-width space, line separator, no-break space and word joiner around the word are
    // trimmed along with the ordinary spaces.
    const PropertyList spaced = PropertyList::string("\u200B\u2028 Notes \u00A0\u2060");
    EXPECT_EQ(AppScanner::nonEmpty(nullptr), std::nullopt);
    // A value that isn't a string counts as absent and is not turned into text.
    EXPECT_EQ(AppScanner::nonEmpty(&number), std::nullopt);
    EXPECT_EQ(AppScanner::nonEmpty(&spaced), "Notes");
    EXPECT_EQ(AppScanner::bundledWithMacOS(), (std::set<std::string>{"com.apple.Safari"}));
}

TEST(AppAliasesTest, Groups) {
    // Asking with either member of a group gives the whole group, the identifier asked for
    // included.
    EXPECT_EQ(AppAliases::equivalents("com.apple.Keynote"),
              (std::set<std::string>{"com.apple.iWork.Keynote", "com.apple.Keynote"}));
    EXPECT_EQ(AppAliases::equivalents("com.apple.iWork.Pages"),
              (std::set<std::string>{"com.apple.iWork.Pages", "com.apple.Pages"}));
    // Matching is case-sensitive, so the lower-case spelling belongs to no group and gives back
    // only itself, just as an unknown identifier does.
    EXPECT_EQ(AppAliases::equivalents("com.apple.keynote"), (std::set<std::string>{"com.apple.keynote"}));
    EXPECT_EQ(AppAliases::equivalents("org.example"), (std::set<std::string>{"org.example"}));
}

}  // namespace
}  // namespace quillmere
