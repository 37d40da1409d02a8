#pragma once

#include "SyncCore/Desktop/BrowserWorkspace.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere {

// The browser workspace of a freedesktop.org desktop: the default handler of a
// link's scheme comes from the "[Default Applications]" of the mimeapps.list
// files, an app is its desktop entry, and its identifier the desktop entry's
// name without ".desktop". Only reads: this desktop lets no app change its
// default browser, so every change is answered at once as refused.
class XDGBrowserWorkspace final : public BrowserWorkspace {
public:
    struct Locations {
        // Config folders, most important first ($XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS).
        std::vector<std::filesystem::path> configDirs;
        // Data folders, most important first ($XDG_DATA_HOME, then $XDG_DATA_DIRS);
        // their "applications" folders hold desktop entries and more mimeapps.list files.
        std::vector<std::filesystem::path> dataDirs;
        // Lower-case desktop names ($XDG_CURRENT_DESKTOP), whose own lists come first.
        std::vector<std::string> desktops;
    };

    static constexpr std::string_view refusal = "this desktop doesn't let apps change its default browser";

    // The locations the environment names, with the freedesktop.org defaults.
    XDGBrowserWorkspace();
    explicit XDGBrowserWorkspace(Locations locations);

    // The first installed desktop entry that the lists name for the link's
    // scheme. Unreadable lists and lines that don't parse are passed over.
    std::optional<FileURL> applicationToOpen(std::string_view url) override;
    std::optional<std::string> bundleIdentifier(const FileURL& appURL) override;
    void setDefaultApplication(const FileURL& appURL, const std::string& scheme, Completion completion) override;

    const Locations& locations() const noexcept { return locations_; }
    // The mimeapps.list files in the order they are consulted.
    std::vector<std::filesystem::path> listFiles() const;

private:
    std::optional<FileURL> desktopEntry(const std::string& desktopID) const;

    Locations locations_;
};

}  // namespace quillmere
