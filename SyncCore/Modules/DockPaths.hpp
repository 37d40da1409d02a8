#pragma once

#include <optional>
#include <string>
#include <string_view>

// Path rules shared by the Dock's tiles and the defaults areas: home-folder
// paths travel between Macs as "~" forms because each Mac's home differs.
namespace quillmere::DockPaths {

// The home folder with trailing "/" removed while longer than one character,
// so "/" stays "/".
std::string normalisedHome(std::string_view home);

// A path equal to the home folder gives "~", a path under it "~/" and the rest;
// any other path (and every path when the home is "/") is returned unchanged.
std::string collapse(std::string_view path, std::string_view home);

// The decoded path of a "file" URL (scheme in any letter case), trailing "/"
// removed while longer than one character. Nothing for text that is no URL,
// any other scheme, or an empty path.
std::optional<std::string> path(std::string_view fileURLString);

// The absolute text of the file URL of an absolute path: "file://" + the
// percent-encoded path, with one trailing "/" for a directory ("file:///" for "/").
std::string fileURLString(std::string_view absolutePath, bool isDirectory);

// Whether any "/"-separated component of the path is "..": such a path, once
// joined to a folder, can lead out of it.
bool hasParentComponent(std::string_view path);

}  // namespace quillmere::DockPaths
