#pragma once

#include "SyncCore/Secure/PeerKeyStore.hpp"

#include <filesystem>
#include <string>

namespace quillmere {

// The application's key store. Each key is one item under the service `service`
// with the account "peer." followed by the Mac's identifier. This build keeps
// the items of a service in one file, <keychain folder>/<service>.json (0600,
// folder 0700), in the same form as the file store.
class KeychainPeerKeyStore final : public PeerKeyStore {
public:
    // The application passes its bundle identifier, "com.mossgrange.quillmere".
    explicit KeychainPeerKeyStore(std::string service,
                                  std::filesystem::path keychainFolder = defaultKeychainFolder());

    // ~/Library/Keychains of the user running the program.
    static std::filesystem::path defaultKeychainFolder();

    const std::string& service() const { return service_; }
    const std::filesystem::path& fileURL() const { return file_; }

    // Failures: SetupError::io with the path "Keychain (<service>)" and the reason
    // "couldn't save the key for <identifier>: " and what went wrong.
    void save(const SymmetricKey& key, const MachineID& machine) override;
    std::optional<SymmetricKey> key(const MachineID& machine) override;
    void remove(const MachineID& machine) override;
    std::optional<std::filesystem::path> damagedFile() override;

private:
    std::string service_;
    std::filesystem::path file_;
};

}  // namespace quillmere
