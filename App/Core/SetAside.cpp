#include "App/Core/SetAside.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace quillmere::SetAside {

namespace {

// However many damaged copies pile up, start-up goes on after this many names.
constexpr int maximumAttempts = 1000;

enum class Outcome { moved, taken, failed };

// Renames without ever replacing what is at `to`.
Outcome renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Outcome::moved;
    if (errno == EEXIST) return Outcome::taken;
    if (errno != EINVAL && errno != ENOSYS) return Outcome::failed;
    // A file system without the no-replace rename: a hard link is just as
    // unwilling to replace a file.
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? Outcome::taken : Outcome::failed;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return Outcome::failed;
    }
    return Outcome::moved;
}

}  // namespace

std::optional<std::filesystem::path> moveDamagedFile(const std::filesystem::path& file, Date now) noexcept {
    try {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
        const std::string base = file.filename().string() + ".corrupt-" + std::to_string(seconds);
        for (int attempt = 0; attempt < maximumAttempts; ++attempt) {
            auto target = file.parent_path() / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
            switch (renameNoReplace(file, target)) {
                case Outcome::moved:
                    return target;
                case Outcome::taken:
                    continue;
                case Outcome::failed:
                    return std::nullopt;
            }
        }
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace quillmere::SetAside
