#pragma once

#include "Platform/SymmetricKey.hpp"
#include "SyncCore/Model/MachineID.hpp"

#include <filesystem>
#include <functional>
#include <optional>

namespace quillmere {

// Keeps the session key shared with each paired Mac, under that Mac's
// identifier. Keys are never logged. Every key this system stores is 32 bytes;
// a stored key of any other length reads back as nothing.
class PeerKeyStore {
public:
    virtual ~PeerKeyStore() = default;

    // Stores the key, replacing any earlier one; SetupError on failure.
    virtual void save(const SymmetricKey& key, const MachineID& machine) = 0;
    // The stored 32-byte key; nothing when there is none or it can't be read.
    virtual std::optional<SymmetricKey> key(const MachineID& machine) = 0;
    // Forgets the key; problems are ignored.
    virtual void remove(const MachineID& machine) = 0;
    // The file of keys when it is there but can't be read: every lookup then
    // finds nothing and no key can be saved, and the file is left as it is for
    // the user to move aside. Nothing when the keys can be read (or there are
    // none yet), and for stores without a file.
    virtual std::optional<std::filesystem::path> damagedFile() { return std::nullopt; }

    // Stores `key`, then runs `alsoSave` (saving the matching peer record). When
    // that step throws, the earlier key is put back (or the new one removed) and
    // the step's error is passed on. A failing save of the new key is thrown
    // before the step runs. Not atomic as a whole.
    void replace(const SymmetricKey& key, const MachineID& machine, const std::function<void()>& alsoSave);
};

}  // namespace quillmere
