#pragma once

#include "Platform/Error.hpp"
#include "Platform/PropertyList.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

class PreferencesFilesError : public Error {
public:
    enum class Kind {
        invalidName,     // the application name could leave the preferences folder
        unreadable,      // the file exists but can't be read (or is no regular file)
        malformed,       // the file is no property list, or its top level no dictionary
        unrepresentable  // a value to set that no property list can hold
    };
    PreferencesFilesError(Kind kind, std::string subject, const std::string& message)
        : Error(message), kind_(kind), subject_(std::move(subject)) {}
    Kind kind() const noexcept { return kind_; }
    // The file name for unreadable and malformed files, the key for an
    // unrepresentable value, the name itself for an invalid name.
    const std::string& subject() const noexcept { return subject_; }

private:
    Kind kind_;
    std::string subject_;
};

// The current user's preferences as property-list files, the way the system's
// preferences service keeps them:
//   <home>/Library/Preferences/<application>.plist                 any host
//   <home>/Library/Preferences/ByHost/<application>.<host>.plist   the current host
// with ".GlobalPreferences" as the file name of the global domain. Files are read
// in binary or XML form and always written in binary form, atomically, so other
// processes and file watchers see every change whole.
//
// Like the system service, each domain is cached: changes set here stay pending
// until synchronize merges them into what the file holds now and writes the
// result; synchronize also picks up what other processes wrote. A file is
// parsed again only when it is another version than the one last read or
// written (inode, size, modification and change times), so reading, setting
// and synchronising a domain parses and writes its file once. Safe to use from
// several threads; writes of the same folder are also serialised between
// processes (an exclusive lock on the folder).
class PreferencesFiles {
public:
    // The application name of the global domain.
    static constexpr std::string_view anyApplication = "kCFPreferencesAnyApplication";
    enum class Host { any, current };

    // `hostUUID` names the current host's per-host files.
    PreferencesFiles(std::filesystem::path home, std::string hostUUID);
    // This computer's per-host files: currentHostUUID(), looked up when a
    // per-host file is first named, so that making one reads nothing.
    explicit PreferencesFiles(std::filesystem::path home);
    PreferencesFiles(const PreferencesFiles&) = delete;
    PreferencesFiles& operator=(const PreferencesFiles&) = delete;

    // The process-wide instance for the user running it: the home folder from
    // $HOME (the password database when unset) and currentHostUUID() (looked
    // up on first use).
    static std::shared_ptr<PreferencesFiles> shared();
    // The home folder of the user running the process: $HOME, else the password
    // database's entry.
    static std::filesystem::path currentUserHome();
    // This computer's identifier as an upper-case UUID: /etc/machine-id (or
    // /var/lib/dbus/machine-id), its 32 hexadecimal digits grouped 8-4-4-4-12;
    // the nil UUID when neither can be read.
    static std::string currentHostUUID();
    // False for names that could lead outside the preferences folder: empty,
    // containing "/" or NUL, or beginning with "..".
    static bool isValidApplicationName(std::string_view application);

    const std::filesystem::path& home() const noexcept { return home_; }
    const std::string& hostUUID() const;
    std::filesystem::path file(std::string_view application, Host host) const;

    // Writes pending changes and re-reads the file. False when the file can't be
    // read or written; pending changes are then kept, nothing is overwritten.
    bool synchronize(std::string_view application, Host host);
    // Every key of the domain with pending changes applied; the empty dictionary
    // when no file exists. Throws PreferencesFilesError (unreadable, malformed).
    PropertyList::Dictionary copyMultiple(std::string_view application, Host host);
    // Sets and removes keys (a key both set and removed is removed); nothing
    // reaches the file before synchronize. Throws PreferencesFilesError
    // (unrepresentable) before changing anything.
    void setMultiple(const PropertyList::Dictionary& toSet, const std::vector<std::string>& toRemove,
                     std::string_view application, Host host);

private:
    // What identifies one version of a file: a replaced file has another inode,
    // a file changed in place another size or change time.
    struct FileStamp {
        bool exists = false;
        unsigned long long device = 0, inode = 0, size = 0;
        long long modified = 0, changed = 0;  // nanoseconds
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    struct Source {
        std::mutex io;  // held across the file access of one operation
        std::optional<PropertyList::Dictionary> base;  // the file as last read or written
        std::optional<FileStamp> stamp;  // the version of the file `base` holds, when known
        std::map<std::string, std::optional<PropertyList>> pending;  // nothing = remove
    };

    Source& source(std::string_view application, Host host);
    PropertyList::Dictionary load(const std::filesystem::path& file) const;
    static std::optional<FileStamp> stampOf(const std::filesystem::path& file);
    // The file's dictionary, parsed again only when the file is not the version
    // `s.base` already holds.
    const PropertyList::Dictionary& refresh(Source& s, const std::filesystem::path& file) const;
    static PropertyList::Dictionary applied(PropertyList::Dictionary base, const Source& source);

    const std::filesystem::path home_;
    // Set once, before anyone reads it: at construction or on first use.
    mutable std::once_flag hostLookup_;
    mutable std::string hostUUID_;
    std::mutex sourcesLock_;  // guards the map only, never held during file access
    std::map<std::pair<std::string, Host>, std::unique_ptr<Source>> sources_;
};

}  // namespace quillmere
