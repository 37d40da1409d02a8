#pragma once

#include "Platform/Error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

// Whole-file reads and atomic replacement, done in one place. Failures come in
// parts, so that each layer above can tell them in its own words.
namespace quillmere::RegularFile {

// Why a file could not be read; `what()` is "<path>: <reason>".
class ReadError final : public Error {
public:
    enum class Kind {
        system,      // a call failed; error() is its errno
        notRegular,  // a folder, a FIFO, a device, a socket
        tooLarge,    // longer than the size limit
    };
    // How far the read got: opening, inspecting the open file, reading it.
    enum class Step { open, inspect, read };

    ReadError(const std::filesystem::path& path, Kind kind, Step step, int error, bool isDirectory,
              std::string reason);

    const std::filesystem::path& path() const { return path_; }
    Kind kind() const { return kind_; }
    Step step() const { return step_; }
    // The errno of a `system` failure, 0 otherwise.
    int error() const { return error_; }
    // With `notRegular`: what is there is a folder.
    bool isDirectory() const { return isDirectory_; }
    // Nothing is at the path (ENOENT).
    bool missing() const;
    // The system's message, "not a regular file" or "larger than <limit> bytes".
    const std::string& reason() const { return reason_; }

    // The same failure for callers that speak std::system_error: the errno of a
    // `system` failure ("cannot open|inspect|read <path>"), EINVAL for
    // `notRegular` ("not a regular file: <path>"), EFBIG for `tooLarge`
    // ("file too large: <path>").
    std::system_error asSystemError() const;

private:
    std::filesystem::path path_;
    Kind kind_;
    Step step_;
    int error_;
    bool isDirectory_;
    std::string reason_;
};

// When something that is not a regular file is refused.
enum class Check {
    // Looked at by path first, then again on the open file, so that a FIFO, a
    // device or a socket is never even opened.
    beforeOpening,
    // Only on the open file. Opening never blocks, but a socket or a device
    // that cannot be opened fails as the system's open does.
    afterOpening,
};

// The whole content of `path` when, after following links, it is a regular
// file. A FIFO with no writer can't hold the reader up: it is opened, if at all,
// without blocking. With a `sizeLimit`, longer files are refused too.
std::string read(const std::filesystem::path& path, std::optional<std::uintmax_t> sizeLimit = std::nullopt,
                 Check check = Check::beforeOpening);

// Why a file could not be replaced; `what()` is "<path>: <system message>".
class WriteError final : public Error {
public:
    enum class Step { create, setMode, write, sync, close, rename, syncFolder };

    WriteError(std::filesystem::path path, Step step, int error);

    // The temporary file up to and including `close`, the target from `rename` on.
    const std::filesystem::path& path() const { return path_; }
    Step step() const { return step_; }
    int error() const { return error_; }

private:
    std::filesystem::path path_;
    Step step_;
    int error_;
};

// The name of the temporary file for the given attempt (0, 1, ...); it always
// stands in the target's folder. A name already taken is never opened: the
// next attempt asks for another.
using TemporaryName = std::function<std::string(int attempt)>;

// Our usual temporary name for `file`: ".<name>.tmp-<random>", hidden from
// listings, apart from any concurrent writer's, and within the file system's
// name limit however long the target's name is.
std::string temporaryName(const std::filesystem::path& file, int attempt);

// Replaces the file's content in one step: a temporary file in the same folder,
// created with `mode` exactly (0666 less the umask when none is given) before
// any byte is written, then written, fsync'ed, closed, renamed over `file`, and
// the folder fsync'ed so that the rename lasts (a file system that cannot sync
// a folder, EINVAL, has renamed all the same). A reader or a watcher sees the
// old or the new content, never a mixture. Until the rename, a failure leaves
// the target untouched and removes the temporary file; after it, only
// `syncFolder` can fail, with the new content in place. Without a
// `temporaryName`, the usual one above is used.
void writeAtomically(std::string_view bytes, const std::filesystem::path& file,
                     std::optional<mode_t> mode = std::nullopt, const TemporaryName& temporaryName = {});

// Whether anything is at `file` (following a symbolic link). An answer the
// system can't give counts as yes, so that reading reports the real failure.
bool exists(const std::filesystem::path& file);

// Whether `name` is one our atomic writes give their temporary files: a
// leading ".", the target's name, ".tmp-" and a suffix of letters, digits and
// "-" (and the older ".<name>.<16 hex digits>.tmp").
bool isTemporaryName(std::string_view name);

// A writer killed between creating its temporary file and renaming it leaves
// the file behind for good. Removes, from `folder` itself (not below it), the
// regular files with a temporary name whose last change is more than
// `olderThan` ago (a younger one may belong to a writer at work right now).
// Best effort: a folder that can't be listed or a file that can't be removed
// is passed over. Returns how many files it removed.
std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder,
                                      std::chrono::seconds olderThan = std::chrono::minutes(1));

// The name of the file whose replacement left `name`, when `name` is exactly
// one `temporaryName` gives (".<target>.tmp-" and 16 lower-case hexadecimal
// digits, or "<process>-<attempt>" where there was no random source) or the
// earlier ".<target>.<16 hex digits>.tmp"; nothing for any other name.
std::optional<std::string> temporaryTarget(std::string_view name);

// A sweep of one folder for what writers of its known files left.
struct LeftoverSweep {
    // Whether a file of this name is one the folder's writers replace whole;
    // only the temporaries of those are removed.
    std::function<bool(std::string_view target)> ofTarget;
    // Only temporaries last changed longer ago than this; nothing: of any age,
    // for a folder where no other writer can be at work (one its owner holds
    // the lock of).
    std::optional<std::chrono::seconds> olderThan;
};

// Removes from `folder` itself (not below it) the regular files, never links,
// whose name is exactly a temporary name of ours (`temporaryTarget`) for a
// target `sweep` accepts. Best effort, as above; returns how many it removed.
std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder, const LeftoverSweep& sweep);

}  // namespace quillmere::RegularFile
