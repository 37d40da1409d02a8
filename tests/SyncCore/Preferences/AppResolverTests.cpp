/*
 * Tests two ways of turning a bundle identifier into the URL of an application: a lookup in a
 * fixed table and a search through application folders on disk. The search runs over a temporary
 * tree of fake bundles, and one table of identifiers and expected URLs is checked against a single
 * resolver. The default folders are checked by path alone, so the outcome doesn't depend on which
 * apps are installed.
 */
#include "Platform/PreferencesFiles.hpp"
#include "Platform/PropertyList.hpp"
#include "SyncCore/Preferences/StaticAppResolver.hpp"
#include "SyncCore/Preferences/WorkspaceAppResolver.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testkit::TemporaryDirectory;

// A folder with Contents/Info.plist is all these bundles consist of. With binary set, the same
// dictionary is written in the binary format.
void makeBundle(const fs::path& bundle, const std::string& identifier, bool binary = false) {
    const PropertyList info = PropertyList::dictionary({
        {"CFBundleIdentifier", PropertyList::string(identifier)},
        {"CFBundleShortVersionString", PropertyList::string("1.0")},
    });
    testkit::writeFile(bundle / "Contents" / "Info.plist", binary ? info.binaryData() : info.xmlData());
}

TEST(StaticAppResolverTest, AnswersFromItsTable) {
    const StaticAppResolver resolver({{"com.apple.Safari", FileURL::directory("/Applications/Safari.app")}});
    EXPECT_EQ(resolver.url("com.apple.Safari"), FileURL::directory("/Applications/Safari.app"));
    EXPECT_EQ(resolver.url("com.apple.Mail"), std::nullopt);
    EXPECT_EQ(StaticAppResolver().url("com.apple.Safari"), std::nullopt);
}

TEST(WorkspaceAppResolverTest, FindsBundlesByIdentifierInTheApplicationFolders) {
    TemporaryDirectory root;
    const fs::path system = root / "Applications";
    const fs::path user = root / "home" / "Applications";
    makeBundle(system / "Safari.app", "com.apple.Safari");
    makeBundle(system / "Utilities" / "Terminal.app", "com.apple.Terminal", true);
    makeBundle(system / "Vendor" / "Suite" / "Editor.app", "com.vendor.editor");
    makeBundle(user / "Notes Plus.app", "com.example.notes");
    makeBundle(user / "Safari.app", "com.apple.Safari");  // the first folder wins
    // The plist is valid, but neither folder name ends in .app, so this identifier must stay
    // unknown.
    makeBundle(system / "NotAnApp" / "Inner.bundle", "com.example.inner");
    fs::create_directories(system / "Broken.app" / "Contents");  // no Info.plist
    // Neither this unreadable plist nor the bundle without one may end the search for the other
    // apps.
    testkit::writeFile(system / "Garbled.app" / "Contents" / "Info.plist", "garbage");
    makeBundle(system / "Host.app", "com.example.host");
    // The search must stop at a bundle: Host.app is found, the helper inside it isn't.
    makeBundle(system / "Host.app" / "Contents" / "Helpers" / "Helper.app", "com.example.helper");
    // A linked bundle counts; a linked folder is not walked into.
    makeBundle(root / "elsewhere" / "Linked.app", "com.example.linked");
    // The expected URL is the link's own path, not that of the bundle it points to.
    fs::create_directory_symlink(root / "elsewhere" / "Linked.app", user / "Linked.app");
    makeBundle(root / "loop" / "Looped.app", "com.example.looped");
    fs::create_directory_symlink(root / "loop", user / "loop");

    // The order of the roots decides between duplicates. The last root doesn't exist and must be
    // passed over without an error.
    const WorkspaceAppResolver resolver({system, user, root / "missing"});
    struct Case {
        const char* identifier;
        std::optional<FileURL> expected;
    };
    // Terminal is asked for in lower case although its plist has a capital T, so case must not
    // matter in a match.
    const Case cases[] = {
        {"com.apple.Safari", FileURL::directory(system / "Safari.app")},
        {"com.apple.terminal", FileURL::directory(system / "Utilities" / "Terminal.app")},
        {"com.vendor.editor", FileURL::directory(system / "Vendor" / "Suite" / "Editor.app")},
        {"com.example.notes", FileURL::directory(user / "Notes Plus.app")},
        {"com.example.linked", FileURL::directory(user / "Linked.app")},
        {"com.example.host", FileURL::directory(system / "Host.app")},
        {"com.example.helper", std::nullopt},
        {"com.example.inner", std::nullopt},
        {"com.example.looped", std::nullopt},
        {"com.example.absent", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolver.url(c.identifier), c.expected) << c.identifier;

    // Apps installed later are found without a new resolver.
    makeBundle(user / "Later.app", "com.example.later");
    // An index built once during the lookups above would miss this bundle.
    EXPECT_EQ(resolver.url("com.example.later"), FileURL::directory(user / "Later.app"));
}

TEST(WorkspaceAppResolverTest, LooksInTheSystemAndTheUsersApplicationFoldersByDefault) {
    const WorkspaceAppResolver resolver;
    ASSERT_EQ(resolver.roots().size(), 2u);
    EXPECT_EQ(resolver.roots()[0], fs::path("/Applications"));
    EXPECT_EQ(resolver.roots()[1], PreferencesFiles::currentUserHome() / "Applications");
}

}  // namespace
}  // namespace quillmere
