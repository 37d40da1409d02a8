#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quillmere {

// A folder held open, below which relative paths are resolved without ever
// leaving it: a symbolic link is followed only while it stays inside (a link
// that leads out, an absolute link, a loop or "..": refused). Used to read
// folders that other programs fill, such as the Applications folders, where a
// crafted link must not send the reader elsewhere.
class ContainedDirectory {
public:
    // Opens `path` itself (links in it followed). Nothing with `error` set when
    // it is missing, not a folder or not readable.
    static std::optional<ContainedDirectory> open(const std::filesystem::path& path, std::error_code& error);

    ContainedDirectory(ContainedDirectory&& other) noexcept;
    ContainedDirectory& operator=(ContainedDirectory&& other) noexcept;
    ContainedDirectory(const ContainedDirectory&) = delete;
    ContainedDirectory& operator=(const ContainedDirectory&) = delete;
    ~ContainedDirectory();

    // The names of the folder's entries ("." and ".." left out), unsorted, raw bytes.
    std::optional<std::vector<std::string>> entryNames(std::error_code& error) const;

    // The sub-folder at `relative`, contained in the same way below itself.
    std::optional<ContainedDirectory> folder(const std::string& relative) const;

    // Whether both hold the same folder (reached through different names).
    bool isSameFolder(const ContainedDirectory& other) const;

    // Whether an entry of any kind is at `relative` (a link at the end counts as
    // itself, whatever it points to).
    bool hasEntry(const std::string& relative) const;
    // Whether `relative` is a folder (links inside followed).
    bool hasFolder(const std::string& relative) const;

    enum class ReadStatus { ok, unreadable, notRegular, tooLarge };
    struct ReadResult {
        ReadStatus status = ReadStatus::unreadable;
        std::string bytes;
    };
    // Reads the regular file at `relative` whole. FIFOs, sockets and folders are
    // refused without being read (opening never blocks); a file of more than
    // `maxBytes` is refused without being read.
    ReadResult readRegularFile(const std::string& relative, std::uint64_t maxBytes) const;

private:
    explicit ContainedDirectory(int fd) noexcept : fd_(fd) {}
    // openat2 with RESOLVE_BENEATH, or, where the kernel lacks it, a walk that
    // refuses every link. Gives -1 with errno set on failure.
    int openBeneath(const std::string& relative, int flags) const;

    int fd_ = -1;
};

}  // namespace quillmere
