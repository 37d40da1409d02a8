#pragma once

#include "Platform/Clock.hpp"

#include <filesystem>
#include <optional>

// Moving a damaged state file out of the way, beside itself, so that the next
// write cannot erase what was there and the user (or support) can still look
// at it.
namespace quillmere::SetAside {

// Renames `file` to "<name>.corrupt-<unix seconds of now>" in its folder; when
// that name is taken (a clock set back, two damages in one second) "-2",
// "-3", ... is appended, so an earlier damaged file is never replaced and the
// move never fails for a name. Returns the new path. Throws
// std::filesystem::filesystem_error when the file can't be moved.
std::filesystem::path move(const std::filesystem::path& file, Date now);

// The same for callers that go on whatever happens: the new path, or nothing
// when the file could not be moved (it then stays where it was).
std::optional<std::filesystem::path> moveDamagedFile(const std::filesystem::path& file, Date now) noexcept;

}  // namespace quillmere::SetAside
