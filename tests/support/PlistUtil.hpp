#pragma once

#include <filesystem>
#include <string>

namespace quillmere::testkit {

// Converts a property-list file with Debian's plistutil, run as a child
// process, and returns what it wrote to standard output ("xml" or "bin").
// Throws std::runtime_error when plistutil can't be run or fails.
std::string plistutilConvert(const std::filesystem::path& file, const std::string& format);

}  // namespace quillmere::testkit
