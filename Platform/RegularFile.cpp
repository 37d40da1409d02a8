#include "Platform/RegularFile.hpp"

#include "Platform/Crypto.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::RegularFile {

namespace {

// Tries when a temporary name is already taken before giving up.
constexpr int kTemporaryNameAttempts = 16;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close (a deferred write error) is seen.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

using ReadStep = ReadError::Step;

// Reads errno before anything else can change it.
[[noreturn]] void failSystem(const std::filesystem::path& path, ReadStep step) {
    const int error = errno;
    throw ReadError(path, ReadError::Kind::system, step, error, false, std::strerror(error));
}

[[noreturn]] void failNotRegular(const std::filesystem::path& path, ReadStep step, const struct stat& info) {
    throw ReadError(path, ReadError::Kind::notRegular, step, 0, S_ISDIR(info.st_mode), "not a regular file");
}

[[noreturn]] void failTooLarge(const std::filesystem::path& path, ReadStep step, std::uintmax_t limit) {
    throw ReadError(path, ReadError::Kind::tooLarge, step, 0, false,
                    "larger than " + std::to_string(limit) + " bytes");
}

[[noreturn]] void failWrite(const std::filesystem::path& path, WriteError::Step step) {
    const int error = errno;
    throw WriteError(path, step, error);
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& temporary) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failWrite(temporary, WriteError::Step::write);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Makes the rename itself durable. File systems that cannot sync a folder say
// EINVAL; the rename has happened there all the same.
void syncFolder(const std::filesystem::path& folder, const std::filesystem::path& file) {
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) failWrite(file, WriteError::Step::syncFolder);
    if (::fsync(directory.get()) != 0 && errno != EINVAL) failWrite(file, WriteError::Step::syncFolder);
}

}  // namespace

ReadError::ReadError(const std::filesystem::path& path, Kind kind, Step step, int error, bool isDirectory,
                     std::string reason)
    : Error(path.string() + ": " + reason), path_(path), kind_(kind), step_(step), error_(error),
      isDirectory_(isDirectory), reason_(std::move(reason)) {}

bool ReadError::missing() const { return kind_ == Kind::system && error_ == ENOENT; }

std::system_error ReadError::asSystemError() const {
    const auto failure = [&](int error, const std::string& what) {
        return std::system_error(error, std::generic_category(), what + " " + path_.string());
    };
    switch (kind_) {
    case Kind::notRegular: return failure(EINVAL, "not a regular file:");
    case Kind::tooLarge: return failure(EFBIG, "file too large:");
    case Kind::system: break;
    }
    switch (step_) {
    case Step::open: return failure(error_, "cannot open");
    case Step::inspect: return failure(error_, "cannot inspect");
    case Step::read: break;
    }
    return failure(error_, "cannot read");
}

std::string read(const std::filesystem::path& path, std::optional<std::uintmax_t> sizeLimit, Check check) {
    struct stat info {};
    if (check == Check::beforeOpening) {
        if (::stat(path.c_str(), &info) != 0) failSystem(path, ReadStep::open);
        if (!S_ISREG(info.st_mode)) failNotRegular(path, ReadStep::open, info);
    }
    // Non-blocking, so that a FIFO in the file's place (put there since the
    // look above, or not looked at) can't hold us up; checked on the open file.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) failSystem(path, ReadStep::open);
    if (::fstat(file.get(), &info) != 0) failSystem(path, ReadStep::inspect);
    if (!S_ISREG(info.st_mode)) failNotRegular(path, ReadStep::inspect, info);
    if (sizeLimit && static_cast<std::uintmax_t>(info.st_size) > *sizeLimit) {
        failTooLarge(path, ReadStep::inspect, *sizeLimit);
    }
    // Read straight into the result, sized to the file and a byte more, so
    // that a file read whole is one read and one that finds its end, and
    // its bytes are not copied on the way.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + std::max<std::size_t>(bytes.size() / 2, 64 * 1024));
        const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            failSystem(path, ReadStep::read);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        // A file that grows while it is read is held to the limit as well.
        if (sizeLimit && filled > *sizeLimit) failTooLarge(path, ReadStep::read, *sizeLimit);
    }
    bytes.resize(filled);
    return bytes;
}

WriteError::WriteError(std::filesystem::path path, Step step, int error)
    : Error(path.string() + ": " + std::strerror(error)), path_(std::move(path)), step_(step),
      error_(error) {}

std::string temporaryName(const std::filesystem::path& file, int attempt) {
    std::string suffix;
    try {
        static constexpr char digits[] = "0123456789abcdef";
        for (const char byte : Crypto::randomBytes(8)) {
            const auto value = static_cast<unsigned char>(byte);
            suffix += digits[value >> 4];
            suffix += digits[value & 0x0f];
        }
    } catch (const std::exception&) {
        // Without the random source the process and the attempt still keep
        // writers apart: a name taken by another is never opened.
        suffix = std::to_string(::getpid()) + "-" + std::to_string(attempt);
    }
    std::string name = file.filename().string();
    if (name.size() > 200) name.resize(200);
    return "." + name + ".tmp-" + suffix;
}

void writeAtomically(std::string_view bytes, const std::filesystem::path& file, std::optional<mode_t> mode,
                     const TemporaryName& temporaryName) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");

    // Created with its final mode before any byte is in it, so that a secret is
    // never readable by others, not even for a moment.
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder / (temporaryName ? temporaryName(attempt) : RegularFile::temporaryName(file, attempt));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode.value_or(0666));
        if (fd < 0 && (errno != EEXIST || attempt + 1 >= kTemporaryNameAttempts)) {
            failWrite(temporary, WriteError::Step::create);
        }
    }
    Descriptor descriptor(fd);
    try {
        // open() narrows the mode by the umask; a mode the caller asked for is
        // meant exactly.
        if (mode && ::fchmod(descriptor.get(), *mode) != 0) failWrite(temporary, WriteError::Step::setMode);
        writeAll(descriptor.get(), bytes, temporary);
        if (::fsync(descriptor.get()) != 0) failWrite(temporary, WriteError::Step::sync);
        if (descriptor.close() != 0) failWrite(temporary, WriteError::Step::close);
        if (::rename(temporary.c_str(), file.c_str()) != 0) failWrite(file, WriteError::Step::rename);
    } catch (const WriteError&) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(folder, file);
}

bool exists(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

namespace {

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The target's name in an earlier writer's temporary, ".<name>.<16 hex digits>.tmp".
std::optional<std::string_view> earlierTemporaryTarget(std::string_view name) {
    constexpr std::string_view oldEnd = ".tmp";
    if (name.size() < 1 + 1 + 1 + 16 + oldEnd.size() || name.front() != '.' || !name.ends_with(oldEnd)) {
        return std::nullopt;
    }
    const std::size_t dot = name.size() - oldEnd.size() - 17;
    const std::string_view hex = name.substr(dot + 1, 16);
    if (name[dot] != '.' || !std::all_of(hex.begin(), hex.end(), isLowerHex)) return std::nullopt;
    return name.substr(1, dot - 1);
}

}  // namespace

bool isTemporaryName(std::string_view name) {
    const auto isSuffixChar = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    };
    if (name.size() < 2 || name.front() != '.') return false;
    const std::size_t marker = name.rfind(".tmp-");
    if (marker != std::string_view::npos && marker > 1) {
        const std::string_view suffix = name.substr(marker + 5);
        return !suffix.empty() && std::all_of(suffix.begin(), suffix.end(), isSuffixChar);
    }
    return earlierTemporaryTarget(name).has_value();
}

std::optional<std::string> temporaryTarget(std::string_view name) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto allOf = [](std::string_view text, auto test) {
        return !text.empty() && std::all_of(text.begin(), text.end(), test);
    };
    if (name.size() < 2 || name.front() != '.') return std::nullopt;
    constexpr std::string_view marker = ".tmp-";
    if (const std::size_t at = name.rfind(marker); at != std::string_view::npos && at > 1) {
        const std::string_view suffix = name.substr(at + marker.size());
        const std::size_t dash = suffix.find('-');
        const bool random = suffix.size() == 16 && allOf(suffix, isLowerHex);
        const bool counted = dash != std::string_view::npos && allOf(suffix.substr(0, dash), isDigit) &&
                             allOf(suffix.substr(dash + 1), isDigit);
        if (random || counted) return std::string(name.substr(1, at - 1));
    }
    if (const auto target = earlierTemporaryTarget(name)) return std::string(*target);
    return std::nullopt;
}

namespace {

// Removes from `folder` the regular files, never links nor folders, whose
// name `ours` accepts and, with `olderThan`, whose last change is longer ago.
std::size_t removeTemporaries(const std::filesystem::path& folder, const std::optional<std::chrono::seconds>& olderThan,
                              const std::function<bool(const std::string& name)>& ours) {
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) return 0;
    const auto now = std::chrono::system_clock::now();
    for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        const std::filesystem::path& path = entries->path();
        if (!ours(path.filename().string())) continue;
        // Looked at as it is, not through a link: a link of that name, or a
        // folder, is not what our writers leave.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (olderThan) {
            const auto changed = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
            if (now - changed <= *olderThan) continue;
        }
        // unlink removes a name, never a folder, and follows no link.
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace

std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder, const LeftoverSweep& sweep) {
    return removeTemporaries(folder, sweep.olderThan, [&sweep](const std::string& name) {
        const std::optional<std::string> target = temporaryTarget(name);
        return target && sweep.ofTarget && sweep.ofTarget(*target);
    });
}

std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder, std::chrono::seconds olderThan) {
    return removeTemporaries(folder, olderThan, [](const std::string& name) { return isTemporaryName(name); });
}

}  // namespace quillmere::RegularFile
