/*
 * Keeps peer keys in one JSON file through PeerKeyFile; a change loads all members, edits one and
 * writes the whole map back. The mutex is held over that full sequence, so threads sharing this
 * store can't lose each other's changes. Saving reports failures as SetupError::io, while lookup
 * and removal swallow them.
 */
#include "SyncCore/Secure/FilePeerKeyStore.hpp"

#include "Platform/Base64.hpp"
#include "Platform/Error.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <stdexcept>

namespace quillmere {

FilePeerKeyStore::FilePeerKeyStore(const std::filesystem::path& directory) : file_(directory / "peer-keys.json") {}

void FilePeerKeyStore::save(const SymmetricKey& key, const MachineID& machine) {
    // An identifier from another Mac becomes a member name only in the one form
    // the protocol allows.
    if (!SecurePeerProtocol::isMachineID(machine.rawValue)) {
        throw SetupError::io(file_.path().string(), "not a machine identifier");
    }
    std::lock_guard guard(lock_);
    std::map<std::string, std::string> members;
    try {
        // A failed load leaves the method before the write, so an unreadable file is not replaced
        // by a map holding just the new key.
        members = file_.load();
    } catch (const std::runtime_error& failure) {
        throw SetupError::io(file_.path().string(), failure.what());
    }
    // Replaces any key already kept for this Mac.
    members[machine.rawValue] = Base64::encode(key.bytes());
    try {
        file_.write(members);
    } catch (const Error& failure) {
        throw SetupError::io(file_.path().string(), failure.description());
    }
}

std::optional<SymmetricKey> FilePeerKeyStore::key(const MachineID& machine) {
    if (!SecurePeerProtocol::isMachineID(machine.rawValue)) return std::nullopt;
    std::lock_guard guard(lock_);
    try {
        const auto members = file_.load();
        const auto found = members.find(machine.rawValue);
        if (found == members.end()) return std::nullopt;
        return PeerKeyFile::keyFromText(found->second);
    } catch (const std::exception&) {
        // To the caller an unreadable file looks the same as an unknown Mac; damagedFile tells the
        // two apart.
        return std::nullopt;
    }
}

void FilePeerKeyStore::remove(const MachineID& machine) {
    if (!SecurePeerProtocol::isMachineID(machine.rawValue)) return;
    std::lock_guard guard(lock_);
    try {
        auto members = file_.load();
        // Without an entry to erase, the file is not rewritten.
        if (members.erase(machine.rawValue) == 0) return;
        file_.write(members);
    } catch (const std::exception&) {
        // Forgetting a key reports nothing; a damaged file stays as it is.
    }
}

std::optional<std::filesystem::path> FilePeerKeyStore::damagedFile() {
    std::lock_guard guard(lock_);
    if (file_.readable()) return std::nullopt;
    return file_.path();
}

}  // namespace quillmere
