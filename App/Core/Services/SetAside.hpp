#pragma once

#include "Platform/Clock.hpp"

#include <filesystem>

namespace quillmere {

// Moves a damaged state file out of the way, beside itself, so a fresh one can
// take its place and the damaged one stays for someone to look at.
namespace SetAside {

// The name `<file name>.corrupt-<Unix seconds>`; when that name is taken (two
// damages in one second, a clock set back) `-2`, `-3`, ... is appended, so an
// earlier damaged file is never overwritten and the move never fails for a
// name. Returns the new path. Throws std::filesystem::filesystem_error when
// the file can't be moved.
std::filesystem::path move(const std::filesystem::path& file, Date now);

}  // namespace SetAside

}  // namespace quillmere
