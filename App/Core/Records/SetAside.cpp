#include "App/Core/Records/SetAside.hpp"

#include "Platform/FileSystem.hpp"

#include <chrono>
#include <string>
#include <system_error>

namespace quillmere::SetAside {

namespace {

// Renames without ever replacing what is at `to`: false when that name is taken.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::error_code error = FileSystem::renameWithoutReplacing(from, to);
    if (!error) return true;
    if (error == std::errc::file_exists) return false;
    throw std::filesystem::filesystem_error("couldn't set the damaged file aside", from, to, error);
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
