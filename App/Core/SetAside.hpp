#pragma once

#include "Platform/Clock.hpp"

#include <filesystem>
#include <optional>

// Moving a damaged state file out of the way, so that the next write cannot
// erase what was there and the user (or support) can still look at it.
namespace quillmere::SetAside {

// Renames `file` to "<name>.corrupt-<unix seconds of now>" in its folder; when
// that name is taken (a clock set back, two damages in one second) a counter
// follows: "-1", "-2", and so on. An existing file is never replaced. Returns
// the new path, or nothing when the file could not be moved (it then stays
// where it was); never throws.
std::optional<std::filesystem::path> moveDamagedFile(const std::filesystem::path& file, Date now) noexcept;

}  // namespace quillmere::SetAside
