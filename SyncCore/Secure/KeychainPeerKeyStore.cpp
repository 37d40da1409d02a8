/*
 * Keeps the keys of one service in a JSON file named after it. Save, key, remove and damagedFile
 * each build a PeerKeyFile on the stored path and take one lock shared by the whole process, so
 * two stores on the same file can't interleave their load, edit and write. Saving throws
 * SetupError::io, whereas lookup and removal turn failures into silence.
 */
#include "SyncCore/Secure/KeychainPeerKeyStore.hpp"

#include "Platform/Base64.hpp"
#include "Platform/Error.hpp"
#include "Platform/PathText.hpp"
#include "Platform/UserAccount.hpp"
#include "SyncCore/Secure/PeerKeyFile.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quillmere {

namespace {

// The keychain serialises its own operations, whichever store value calls.
std::mutex& keychainLock() {
    // A function-local static is created once, on first use, even when several threads arrive
    // together.
    static std::mutex lock;
    return lock;
}

std::string account(const MachineID& machine) { return "peer." + machine.rawValue; }

std::filesystem::path userHome() {
    // An empty HOME counts as unset and falls through to the account's home folder. With neither,
    // the throw reaches whoever constructs a store with the default folder.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (auto home = UserAccount::accountHomeFolder()) return *home;
    throw std::runtime_error("no home folder for the keychain");
}

// The service names a file of ours; only a plain name may do so.
std::string serviceFileName(const std::string& service) {
    // The name becomes a single path component: "a/b" would put the file in another folder, and a
    // NUL would cut the path short once it is passed on as a C string.
    if (service.empty() || service == "." || service == ".." || service.find('/') != std::string::npos ||
        service.find('\0') != std::string::npos) {
        throw std::invalid_argument("keychain service must be a plain name");
    }
    return service + ".json";
}

}  // namespace

// The header declares service_ before file_, so it is initialised first; file_ reads the member
// because the parameter has been moved from by then. A name that is not plain makes construction
// throw.
KeychainPeerKeyStore::KeychainPeerKeyStore(std::string service, std::filesystem::path keychainFolder)
    : service_(std::move(service)), file_(PathText::joined(keychainFolder, serviceFileName(service_))) {}

std::filesystem::path KeychainPeerKeyStore::defaultKeychainFolder() { return userHome() / "Library" / "Keychains"; }

void KeychainPeerKeyStore::save(const SymmetricKey& key, const MachineID& machine) {
    const std::string where = "Keychain (" + service_ + ")";
    if (!SecurePeerProtocol::isMachineID(machine.rawValue)) {
        throw SetupError::io(where, "couldn't save the key: not a machine identifier");
    }
    const std::string prefix = "couldn't save the key for " + machine.rawValue + ": ";
    const PeerKeyFile file(file_);
    std::lock_guard guard(keychainLock());
    std::map<std::string, std::string> items;
    try {
        // The items of other Macs have to be loaded first, since the write below replaces the
        // whole map; a failed load ends the save with nothing written.
        items = file.load();
    } catch (const std::runtime_error& failure) {
        throw SetupError::io(where, prefix + failure.what());
    }
    items[account(machine)] = Base64::encode(key.bytes());
    try {
        file.write(items);
    } catch (const Error& failure) {
        throw SetupError::io(where, prefix + failure.description());
    }
}

std::optional<SymmetricKey> KeychainPeerKeyStore::key(const MachineID& machine) {
    if (!SecurePeerProtocol::isMachineID(machine.rawValue)) return std::nullopt;
    const PeerKeyFile file(file_);
    std::lock_guard guard(keychainLock());
    try {
        const auto items = file.load();
        const auto found = items.find(account(machine));
        if (found == items.end()) return std::nullopt;
        return PeerKeyFile::keyFromText(found->second);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void KeychainPeerKeyStore::remove(const MachineID& machine) {
    if (!SecurePeerProtocol::isMachineID(machine.rawValue)) return;
    const PeerKeyFile file(file_);
    std::lock_guard guard(keychainLock());
    try {
        auto items = file.load();
        // Removing an unknown Mac leaves the file untouched.
        if (items.erase(account(machine)) == 0) return;
        file.write(items);
    } catch (const std::exception&) {
        // Deleting an item reports nothing.
    }
}

std::optional<std::filesystem::path> KeychainPeerKeyStore::damagedFile() {
    const PeerKeyFile file(file_);
    std::lock_guard guard(keychainLock());
    if (file.readable()) return std::nullopt;
    return file_;
}

}  // namespace quillmere
