#pragma once

#include "SyncCore/Setup/Inventory/AppRecord.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class ContainedDirectory;
class PropertyList;

// Lists the apps installed on this Mac: bundles directly in the system
// Applications folder and in its direct sub-folders, and directly in the
// user's, each turned into a record of where it lies and where it came from.
// Keeps no state; a scan never fails (problems become warnings or skipped
// bundles), never follows a link out of its folders, and reads only regular
// Info.plist files of bounded size.
class AppScanner {
public:
    struct Result {
        std::vector<AppRecord> apps;
        std::vector<std::string> warnings;

        friend bool operator==(const Result&, const Result&) = default;
    };

    // Bundle identifiers that are part of the system and never listed.
    static const std::set<std::string>& bundledWithMacOS();
    // An Info.plist larger than this is skipped with a warning.
    static constexpr std::uint64_t maxInfoPlistBytes = 8 * 1024 * 1024;

    AppScanner(std::filesystem::path systemRoot, std::filesystem::path userRoot);
    // "/Applications" and the home folder's "Applications".
    static AppScanner live(const std::filesystem::path& home);

    const std::filesystem::path& systemRoot() const noexcept { return systemRoot_; }
    const std::filesystem::path& userRoot() const noexcept { return userRoot_; }

    // `caskApps` maps a bundle's file name (".app" included) to the cask that installs it.
    Result scan(const std::map<std::string, std::string>& caskApps) const;

    // The text of a plist value with format characters removed and white space
    // trimmed; nothing for a missing, non-text or empty value.
    static std::optional<std::string> nonEmpty(const PropertyList* value);
    // The entry directly in the Applications folder through which the app is reached.
    static std::string container(std::string_view relativePath);
    // Whether `a` is the copy to keep over `b` when both have one identifier.
    static bool duplicatePreference(const AppRecord& a, const AppRecord& b);

private:
    std::vector<std::string> bundlePaths(const std::filesystem::path& root, const ContainedDirectory* directory,
                                         int depth, std::vector<std::string>& warnings) const;
    std::optional<AppRecord> record(AppRoot root, const std::filesystem::path& rootPath,
                                    const ContainedDirectory& rootDirectory, const std::string& relativePath,
                                    const std::map<std::string, std::string>& caskApps,
                                    std::vector<std::string>& warnings) const;

    std::filesystem::path systemRoot_;
    std::filesystem::path userRoot_;
};

}  // namespace quillmere
