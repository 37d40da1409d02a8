#include "SyncCore/Secure/PeerKeyStore.hpp"

namespace quillmere {

void PeerKeyStore::replace(const SymmetricKey& newKey, const MachineID& machine, const std::function<void()>& alsoSave) {
    const std::optional<SymmetricKey> earlier = key(machine);
    save(newKey, machine);
    try {
        alsoSave();
    } catch (...) {
        if (earlier) {
            try {
                save(*earlier, machine);
            } catch (...) {
                // The step's failure is the one to report; the new key stays.
            }
        } else {
            remove(machine);
        }
        throw;
    }
}

}  // namespace quillmere
