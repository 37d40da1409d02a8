#include "App/Core/SetAside.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <unistd.h>

#include <fcntl.h>

namespace quillmere::SetAside {

namespace {

// Renames without ever replacing what is at `to`: false when that name is
// taken. Falls back to a hard link and unlink where the file system can't
// rename that way, and to a checked rename for what can't be linked (a folder).
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EEXIST) return false;
    if (error == EINVAL || error == ENOSYS) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        error = errno;
        if (error == EEXIST) return false;
        if (error == EPERM || error == EXDEV || error == EMLINK) {
            std::error_code exists;
            if (std::filesystem::exists(std::filesystem::symlink_status(to, exists))) return false;
            std::filesystem::rename(from, to);
            return true;
        }
    }
    throw std::filesystem::filesystem_error("couldn't set the damaged file aside", from, to,
                                            std::error_code(error, std::generic_category()));
}

}  // namespace

std::filesystem::path move(const std::filesystem::path& file, Date now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string base = file.filename().string() + ".corrupt-" + std::to_string(seconds);
    // Far more names than damages can happen in a second; the bound keeps a
    // folder full of such names from turning the start into a long loop.
    constexpr int maxAttempts = 1000;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const std::filesystem::path target = file.parent_path() / name;
        if (renameNoReplace(file, target)) return target;
    }
    throw std::filesystem::filesystem_error("couldn't find a free name to set the damaged file aside", file,
                                            std::make_error_code(std::errc::file_exists));
}

std::optional<std::filesystem::path> moveDamagedFile(const std::filesystem::path& file, Date now) noexcept {
    try {
        return move(file, now);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quillmere::SetAside
