/*
 * Checks that the desktop module factory wires display, wallpaper and browser handling together,
 * in that order. One test builds the list from a home folder and inspects the concrete backends
 * and defaults chosen for it; the other passes in its own parts and checks that the very same
 * objects come out. Both reach a module by position and then cast it down, so the order of the
 * list is part of what is checked.
 */
#include "SyncCore/Desktop/BrowserModule.hpp"
#include "SyncCore/Desktop/CoreGraphicsDisplayBackend.hpp"
#include "SyncCore/Desktop/DesktopModules.hpp"
#include "SyncCore/Desktop/DisplayModule.hpp"
#include "SyncCore/Desktop/SystemWallpaperBackend.hpp"
#include "SyncCore/Desktop/WallpaperModule.hpp"
#include "SyncCore/Desktop/WorkspaceBrowserBackend.hpp"
#include "SyncCore/Preferences/StaticAppResolver.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::TemporaryDirectory;

// Ignores what it is given, since the test needs a writer only to compare its pointer with the one
// the wallpaper module holds.
class NoProviderWriter final : public WallpaperStoreWriting {
public:
    void writeProvider(const std::string&, const std::optional<JSONValue>&, const std::optional<JSONValue>&) override {}
};

std::vector<std::string> itemIDs(const SyncModuleList& modules) {
    std::vector<std::string> ids;
    for (const auto& module : modules) ids.push_back(module->itemID());
    return ids;
}

TEST(DesktopModulesTests, BuildsDisplayWallpaperAndBrowserOverThisMac) {
    TemporaryDirectory home;
    const SyncModuleList modules =
        DesktopModules::make(home.path().string(), std::make_shared<StaticAppResolver>(), nullptr);
    EXPECT_EQ(itemIDs(modules), (std::vector<std::string>{"display", "wallpaper", "browser"}));
    for (const auto& module : modules) {
        EXPECT_EQ(module->pollInterval(), 60.0) << module->itemID();
        EXPECT_FALSE(module->requiresAdmin()) << module->itemID();
    }

    // A cast to the wrong type gives a null pointer, so the assertion stops the test before the
    // pointer is used on the next line.
    const auto display = std::dynamic_pointer_cast<DisplayModule>(modules[0]);
    ASSERT_TRUE(display);
    EXPECT_TRUE(std::dynamic_pointer_cast<CoreGraphicsDisplayBackend>(display->backend()));
    const auto wallpaper = std::dynamic_pointer_cast<WallpaperModule>(modules[1]);
    ASSERT_TRUE(wallpaper);
    const auto store = std::dynamic_pointer_cast<SystemWallpaperBackend>(wallpaper->backend());
    ASSERT_TRUE(store);
    // The store path hangs off the home passed to the factory, not the home of the user running
    // the test.
    EXPECT_EQ(store->storeURL().path, home / "Library/Application Support/com.apple.wallpaper/Store/Index.plist");
    EXPECT_EQ(wallpaper->home(), home.path().string());
    const auto browser = std::dynamic_pointer_cast<BrowserModule>(modules[2]);
    ASSERT_TRUE(browser);
    const auto backend = std::dynamic_pointer_cast<WorkspaceBrowserBackend>(browser->backend());
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->confirmationTimeout(), 120.0);
}

TEST(DesktopModulesTests, BuildsTheSameListOverGivenBackends) {
    TemporaryDirectory home;
    auto display = std::make_shared<CoreGraphicsDisplayBackend>();
    auto wallpaper = std::make_shared<SystemWallpaperBackend>(home.path().string());
    auto browser = std::make_shared<WorkspaceBrowserBackend>(5.0);
    auto writer = std::make_shared<NoProviderWriter>();
    auto resolver = std::make_shared<StaticAppResolver>(
        std::map<std::string, FileURL>{{"org.mozilla.firefox", FileURL::directory("/Applications/Firefox.app")}});

    const SyncModuleList modules =
        DesktopModules::makeModules(display, wallpaper, browser, resolver, "/Users/bob", writer);
    // Asserted rather than expected because the lines below index the list up to 2, which needs
    // three entries.
    ASSERT_EQ(itemIDs(modules), (std::vector<std::string>{"display", "wallpaper", "browser"}));
    EXPECT_EQ(std::dynamic_pointer_cast<DisplayModule>(modules[0])->backend(), display);
    const auto wallpaperModule = std::dynamic_pointer_cast<WallpaperModule>(modules[1]);
    EXPECT_EQ(wallpaperModule->backend(), wallpaper);
    // The wallpaper backend was built on the temporary folder, so this value can only have come
    // from the separate home argument.
    EXPECT_EQ(wallpaperModule->home(), "/Users/bob");
    EXPECT_EQ(wallpaperModule->writer(), writer);
    const auto browserModule = std::dynamic_pointer_cast<BrowserModule>(modules[2]);
    EXPECT_EQ(browserModule->backend(), browser);
    // The resolver given is the one the browser's notes ask.
    const std::vector<std::string> path{"browser", "defaultBrowser"};
    EXPECT_EQ(browserModule->note(path, JSONValue("org.mozilla.firefox")),
              "macOS asks you to confirm the change of default browser.");
}

}  // namespace
}  // namespace quillmere
