/*
 * Keeps preferences as property list files below a home folder, separated by application name and
 * host scope, each with an in-memory Source holding the content last read and the changes not yet
 * written. setMultiple only records changes, copyMultiple lays them over the cached content, and
 * synchronize merges them into the file and then clears them. Threads take turns on a Source
 * through its io lock, processes through a lock on the folder. File stamps decide whether the
 * cached content still matches the disk.
 */
#include "Platform/PreferencesFiles.hpp"

#include "Platform/UserAccount.hpp"
#include "Platform/RegularFile.hpp"

#include <limits>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr std::size_t fileLimit = 64 * 1024 * 1024;
constexpr mode_t fileMode = 0600;
constexpr mode_t folderMode = 0700;
constexpr const char* globalFileName = ".GlobalPreferences";

std::string homeFromEnvironment() {
    return UserAccount::homeFolder().string();
}

// Accepts exactly 32 hex digits after trailing white space is cut, and puts dashes before
// positions 8, 12, 16 and 20: 0123456789abcdef0123456789abcdef becomes
// 01234567-89AB-CDEF-0123-456789ABCDEF. Anything else, or a failed read, gives nullopt so that the
// caller can try another file.
std::optional<std::string> uuidFromMachineIDFile(const char* file) {
    std::string text;
    try {
        text = RegularFile::read(file, 4096, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError&) {
        return std::nullopt;
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.size() != 32) return std::nullopt;
    std::string uuid;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        if (i == 8 || i == 12 || i == 16 || i == 20) uuid += '-';
        uuid += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return uuid;
}

// Missing folders are made private to the user, as the system's Library is.
void createFolders(const std::filesystem::path& folder) {
    // Walks down from the first component, so each parent exists before its child is made. Folders
    // already there keep their mode.
    std::filesystem::path built;
    for (const auto& part : folder) {
        built /= part;
        struct stat info {};
        if (::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        // EEXIST is accepted because another process may create the folder between stat and mkdir.
        if (::mkdir(built.c_str(), folderMode) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "cannot create " + built.string());
        }
    }
}

// Serialises read-merge-write of a folder's files between processes.
class FolderLock {
public:
    // The lock is advisory: it holds back only those who flock the same folder. O_CLOEXEC keeps a
    // program started meanwhile from inheriting the descriptor, which would hold the lock beyond
    // our close.
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + folder.string());
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                // Saved first because close may change errno. The descriptor is closed by hand
                // since no destructor runs for an object whose constructor throws.
                const int error = errno;
                ::close(fd_);
                throw std::system_error(error, std::generic_category(), "cannot lock " + folder.string());
            }
        }
    }
    ~FolderLock() { ::close(fd_); }  // closing releases the lock
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// Checks a value through all nested arrays and dictionaries, keys included; one unfit member
// refuses the whole value. A UID may be at most 4294967295, the largest 32-bit number.
bool representable(const PropertyList& value) {
    switch (value.kind()) {
    case PropertyList::Kind::String: return PropertyList::isWritableText(*value.stringValue());
    case PropertyList::Kind::Date: return PropertyList::isKeptDate(*value.dateValue());
    case PropertyList::Kind::UID: return *value.uidValue() <= std::numeric_limits<std::uint32_t>::max();
    case PropertyList::Kind::Array:
        for (const auto& element : *value.arrayValue()) {
            if (!representable(element)) return false;
        }
        return true;
    case PropertyList::Kind::Dictionary:
        for (const auto& [key, member] : *value.dictionaryValue()) {
            if (!PropertyList::isWritableText(key) || !representable(member)) return false;
        }
        return true;
    default: return true;
    }
}

}  // namespace

PreferencesFiles::PreferencesFiles(std::filesystem::path home, std::string hostUUID)
    : home_(std::move(home)), hostUUID_(std::move(hostUUID)) {
    // Uses up the once flag, so that hostUUID() never replaces the given value with this
    // machine's.
    std::call_once(hostLookup_, [] {});
}

PreferencesFiles::PreferencesFiles(std::filesystem::path home) : home_(std::move(home)) {}

const std::string& PreferencesFiles::hostUUID() const {
    // Looked up on first need, and only once even when several threads ask together.
    std::call_once(hostLookup_, [this] { hostUUID_ = currentHostUUID(); });
    return hostUUID_;
}

// Callers should share this instance: unwritten changes live in the object, so a second one would
// not see them before they are synchronized.
std::shared_ptr<PreferencesFiles> PreferencesFiles::shared() {
    static const std::shared_ptr<PreferencesFiles> instance = std::make_shared<PreferencesFiles>(currentUserHome());
    return instance;
}

std::filesystem::path PreferencesFiles::currentUserHome() { return homeFromEnvironment(); }

std::string PreferencesFiles::currentHostUUID() {
    // The first file that yields a valid identifier wins.
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (auto uuid = uuidFromMachineIDFile(file)) return *uuid;
    }
    return "00000000-0000-0000-0000-000000000000";
}

// The name becomes part of a file name: a slash would add a folder level, and a NUL would cut the
// path short in system calls.
bool PreferencesFiles::isValidApplicationName(std::string_view application) {
    return !application.empty() && application.find('/') == std::string_view::npos &&
           application.find('\0') == std::string_view::npos && !application.starts_with("..");
}

std::filesystem::path PreferencesFiles::file(std::string_view application, Host host) const {
    if (!isValidApplicationName(application)) {
        throw PreferencesFilesError(PreferencesFilesError::Kind::invalidName, std::string(application),
                                    "preferences domain name could lead outside the preferences folder");
    }
    const std::string name = application == anyApplication ? std::string(globalFileName) : std::string(application);
    const std::filesystem::path folder = home_ / "Library" / "Preferences";
    // For an application "notes" this gives ByHost/notes.<UUID>.plist, against notes.plist for the
    // other scope. The machine's identifier is looked up only on this branch.
    if (host == Host::current) return folder / "ByHost" / (name + "." + hostUUID() + ".plist");
    return folder / (name + ".plist");
}

PreferencesFiles::Source& PreferencesFiles::source(std::string_view application, Host host) {
    // Guards the map alone; the content of a Source is guarded by its io lock. The reference stays
    // good after the guard is gone, as the Source sits on the heap and does not move when the map
    // grows.
    std::lock_guard guard(sourcesLock_);
    auto& slot = sources_[{std::string(application), host}];
    if (!slot) slot = std::make_unique<Source>();
    return *slot;
}

PropertyList::Dictionary PreferencesFiles::load(const std::filesystem::path& file) const {
    std::string bytes;
    try {
        bytes = RegularFile::read(file, fileLimit, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError& error) {
        // A missing file is an empty domain, while an unreadable or malformed one throws, so that
        // synchronize doesn't write over content it could not read.
        if (error.missing()) return {};
        throw PreferencesFilesError(PreferencesFilesError::Kind::unreadable, file.filename().string(),
                                    error.asSystemError().what());
    }
    // An empty file holds nothing to lose; the system treats it as an empty domain too.
    if (bytes.empty()) return {};
    auto object = PropertyList::parse(bytes);
    if (!object || !object->dictionaryValue()) {
        throw PreferencesFilesError(PreferencesFilesError::Kind::malformed, file.filename().string(),
                                    file.string() + " is not a property list with a dictionary at its top");
    }
    return *object->dictionaryValue();
}

// A missing file has a stamp of its own, so its absence can be cached too; nullopt means the state
// is unknown and must not be relied on.
std::optional<PreferencesFiles::FileStamp> PreferencesFiles::stampOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return FileStamp{};
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<unsigned long long>(info.st_dev);
    stamp.inode = static_cast<unsigned long long>(info.st_ino);
    stamp.size = static_cast<unsigned long long>(info.st_size);
    // Seconds and nanoseconds in one number: 5 s and 20 ns give 5000000020. The change time below
    // also catches an edit that keeps the size and puts the modification time back.
    stamp.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
    stamp.changed = static_cast<long long>(info.st_ctim.tv_sec) * 1'000'000'000LL + info.st_ctim.tv_nsec;
    return stamp;
}

// The caller must hold s.io. The returned reference points into s.base and lasts until that is
// replaced or reset.
const PropertyList::Dictionary& PreferencesFiles::refresh(Source& s, const std::filesystem::path& file) const {
    const std::optional<FileStamp> before = stampOf(file);
    if (s.base && before && s.stamp == before) return *s.base;
    // Cleared before loading: if load throws, the old base is left without a stamp and can't pass
    // for current.
    s.stamp.reset();
    s.base = load(file);
    // A file that changed while it was read is read again next time.
    if (before && stampOf(file) == before) s.stamp = before;
    return *s.base;
}

// Takes the base by value, so the cached content stays as it was. A pending nullopt means removal:
// a=1 b=2 with pending a=3, b removed and c=4 gives a=3 c=4.
PropertyList::Dictionary PreferencesFiles::applied(PropertyList::Dictionary base, const Source& source) {
    for (const auto& [key, change] : source.pending) {
        if (change) {
            base.insert_or_assign(key, *change);
        } else {
            base.erase(key);
        }
    }
    return base;
}

bool PreferencesFiles::synchronize(std::string_view application, Host host) {
    const std::filesystem::path target = file(application, host);
    Source& s = source(application, host);
    std::lock_guard guard(s.io);
    // With nothing to write this only picks up changes from disk. On failure the cache is dropped,
    // so the next copyMultiple tries the file again.
    if (s.pending.empty()) {
        try {
            refresh(s, target);
            return true;
        } catch (const PreferencesFilesError&) {
            s.base.reset();
            s.stamp.reset();
            return false;
        }
    }
    try {
        // The folder must exist before it can be locked, and the lock is held from here past the
        // write, so the read, merge and write form one step for other lock holders.
        createFolders(target.parent_path());
        FolderLock folderLock(target.parent_path());
        // Merge into what is on disk now, not what was read earlier: another
        // process may have changed other keys since (then the file is another
        // version and is read again).
        const PropertyList::Dictionary& current = refresh(s, target);
        PropertyList::Dictionary merged = applied(current, s);
        // Changes that leave the content as it is don't touch the file, but still count as done
        // and are cleared below.
        if (merged != current) {
            const std::string bytes = PropertyList::dictionary(merged).binaryData();
            // The reader bounds what a file may expand to; a file it refused
            // would lock the domain for good, so such a one is never written.
            if (!PropertyList::parse(bytes)) return false;
            // Cleared first, so that a failed write leaves no stamp and the file is read again
            // next time.
            s.stamp.reset();
            RegularFile::writeAtomically(bytes, target, fileMode);
            // Under the folder lock no other writer of ours can come between.
            s.stamp = stampOf(target);
        }
        // Moved only now because current refers to s.base. The pending changes go last, once the
        // file holds them.
        s.base = std::move(merged);
        s.pending.clear();
        return true;
    } catch (const PreferencesFilesError&) {
        // The pending changes are kept for a later attempt; only the cached content is dropped.
        s.base.reset();
        s.stamp.reset();
        return false;
    } catch (const std::exception&) {
        return false;  // the folder or the file could not be written; the changes stay pending
    }
}

PropertyList::Dictionary PreferencesFiles::copyMultiple(std::string_view application, Host host) {
    const std::filesystem::path target = file(application, host);
    Source& s = source(application, host);
    std::lock_guard guard(s.io);
    // Reads the disk only when nothing is cached; changes by other processes show up after
    // synchronize.
    if (!s.base) refresh(s, target);
    return applied(*s.base, s);
}

void PreferencesFiles::setMultiple(const PropertyList::Dictionary& toSet, const std::vector<std::string>& toRemove,
                                   std::string_view application, Host host) {
    (void)file(application, host);  // refuses a bad name before anything is recorded
    // All values are checked before the first is recorded, so a refused one leaves the pending
    // changes untouched.
    for (const auto& [key, value] : toSet) {
        if (!PropertyList::isWritableText(key) || !representable(value)) {
            throw PreferencesFilesError(PreferencesFilesError::Kind::unrepresentable, key,
                                        "a property list can't hold the value for this key");
        }
    }
    Source& s = source(application, host);
    std::lock_guard guard(s.io);
    for (const auto& [key, value] : toSet) s.pending.insert_or_assign(key, value);
    // Removals are recorded after the settings, so a key in both lists ends up removed. The
    // nullopt entry is needed because the key may still be in the file.
    for (const auto& key : toRemove) s.pending.insert_or_assign(key, std::nullopt);
}

}  // namespace quillmere
