#pragma once

#include "SyncCore/Secure/PeerKeyFile.hpp"
#include "SyncCore/Secure/PeerKeyStore.hpp"

#include <filesystem>
#include <mutex>

namespace quillmere {

// Keeps every key in <directory>/peer-keys.json: one member per Mac, named by
// its identifier, holding the key's base64 text. The file is 0600, its folder
// 0700. A file that is there but can't be read is never overwritten: lookups
// find nothing, and saving reports it.
class FilePeerKeyStore final : public PeerKeyStore {
public:
    explicit FilePeerKeyStore(const std::filesystem::path& directory);

    const std::filesystem::path& fileURL() const { return file_.path(); }

    void save(const SymmetricKey& key, const MachineID& machine) override;
    std::optional<SymmetricKey> key(const MachineID& machine) override;
    void remove(const MachineID& machine) override;
    std::optional<std::filesystem::path> damagedFile() override;

private:
    PeerKeyFile file_;
    std::mutex lock_;
};

}  // namespace quillmere
