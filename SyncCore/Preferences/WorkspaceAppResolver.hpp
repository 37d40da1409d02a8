#pragma once

#include "SyncCore/Preferences/AppResolver.hpp"

#include <filesystem>
#include <vector>

namespace quillmere {

// Finds installed applications the way the workspace does on this machine: by
// looking at the bundles ("*.app" folders whose Contents/Info.plist carries a
// CFBundleIdentifier) in the application folders, nested folders included. The
// folders are looked at afresh on every call, so apps installed meanwhile count.
class WorkspaceAppResolver final : public AppResolver {
public:
    // /Applications and ~/Applications ($HOME, else the password database).
    WorkspaceAppResolver();
    // The folders to look in, in order of preference.
    explicit WorkspaceAppResolver(std::vector<std::filesystem::path> roots);

    // The first bundle with the identifier, folders in the given order and, within
    // a folder, bundles in path order. Identifiers match without regard to ASCII case.
    std::optional<FileURL> url(const std::string& bundleID) const override;

    const std::vector<std::filesystem::path>& roots() const noexcept { return roots_; }

private:
    std::vector<std::filesystem::path> roots_;
};

}  // namespace quillmere
