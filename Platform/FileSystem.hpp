#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

// The file-system calls that std::filesystem does not offer (owners, exact
// modes, renames that never replace, exclusive creation), made in one place.
namespace quillmere::FileSystem {

enum class Kind { regular, folder, link, other };

struct Status {
    Kind kind = Kind::other;
    std::uint32_t permissions = 0;  // the mode's lower twelve bits
    bool ownedByThisUser = false;   // by the effective user
    std::chrono::nanoseconds modified{};  // since the epoch
};

enum class Links { follow, doNotFollow };

// What is at `path`, links followed or not. Nothing, with `error` set to the
// system's reason, when it can't be looked at; nothing there at all is
// `std::errc::no_such_file_or_directory`.
std::optional<Status> status(const std::filesystem::path& path, Links links, std::error_code& error);
std::optional<Status> status(const std::filesystem::path& path, Links links);

// Whether this process may run the file at `path`.
bool isExecutableByThisUser(const std::filesystem::path& path);

// What `ensurePrivateFolder` does with a folder that is already there.
enum class ExistingFolder {
    keep,          // left as it is
    tighten,       // set to 0700; failing to is an error
    tightenIfOurs, // set to 0700 when ours and open to others, as far as it goes
    refuse,        // an error (`file_exists`): the folder must be new
};

// Makes `folder`, whose parent must exist, a folder only its owner can enter:
// a new one has mode 0700 exactly, whatever the umask. Gives no error when
// done; `not_a_directory` when something other than a folder (a dangling link
// included) is there; `file_exists` when `refuse` finds a folder; otherwise the
// system's error (`no_such_file_or_directory` for a missing parent).
std::error_code ensurePrivateFolder(const std::filesystem::path& folder, ExistingFolder existing);

// Renames `from` to `to` without ever replacing what is at `to`. Gives no
// error when renamed and `file_exists` when the name is taken. Falls back to a
// hard link and unlink where the file system can't rename that way, and to a
// checked rename for what can't be linked (a folder), which throws
// std::filesystem::filesystem_error when it fails.
std::error_code renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file (not a folder) at `path`; nothing there is no error.
std::error_code removeFile(const std::filesystem::path& path);

// Writes `bytes` to a new file at `file` (never through a link, never over
// anything there), mode 0666 less the umask, without syncing. Throws
// std::system_error ("couldn't create <file>", "couldn't write <file>").
void writeNewFile(std::string_view bytes, const std::filesystem::path& file);

}  // namespace quillmere::FileSystem
