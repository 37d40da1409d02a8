#pragma once

#include "Platform/Clock.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Peer/PeerRecord.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// This Mac's pairing state and its file, peers.json in the support folder: the
// paired Macs, the rotating code this Mac shows, and the wrong attempts against
// it. Every change is written at once, atomically, readable by the owner only
// (0600 from the first byte). One lock, not re-entrant, covers each whole
// operation including its write. Failures are SetupError::io with the file's path.
class PairingStore {
public:
    static constexpr std::chrono::seconds codeLifetime{600};
    static constexpr std::int64_t maxFailedAttempts = 5;

    using CodeGenerator = std::function<std::string()>;
    using CodeTest = std::function<bool(const std::string& code)>;

    // The whole content of peers.json.
    struct PairingFile {
        std::vector<PeerRecord> peers;
        std::map<std::string, std::string> trusted;
        std::optional<std::string> pairingCode;
        std::optional<Date> codeIssuedAt;
        std::int64_t failedAttempts = 0;

        friend bool operator==(const PairingFile&, const PairingFile&) = default;
    };

    // Reads <supportDir>/peers.json when it is there; a missing file is a fresh
    // state and nothing is written. A file that can't be read or decoded throws
    // SetupError::io ("unreadable pairing file: …") and is left as it is; where
    // the system refused the read (no access, a folder in its place) the
    // error's systemCause() says why, and a file that was read but isn't a
    // pairing file has none.
    PairingStore(const std::filesystem::path& supportDir, CodeGenerator codeGenerator);

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // The code to show at `now`, issuing a new one when there is none, it is
    // 600 s old or more, or it was issued after `now` (the clock went back).
    std::string currentCode(Date now);

    // Runs `matching` on the current code under the store's lock (it must be
    // quick and must not call the store), then uses the code up when it passed
    // or counts a failure, issuing a new code at the fifth. Returns the test's result.
    bool verifyCode(Date now, const CodeTest& matching);

    // Equality of the UTF-8 bytes in time that depends only on the longer length.
    static bool constantTimeEquals(std::string_view a, std::string_view b) noexcept;

    // A copy of the paired Macs, in stored order (sorted by name after any save).
    std::vector<PeerRecord> peers() const;

    // Replaces any record with the same identifier, sorts by name as lists of
    // names are sorted, and writes.
    void savePeer(const PeerRecord& record);

    // Drops the Mac and the credential digests that name it, and writes (even
    // when nothing was removed).
    void removePeer(const MachineID& machine);

    // Called after every change of the paired Macs (a save or a removal, also
    // one whose write failed: memory holds the change), on the thread that made
    // it and with no lock held, so it may read `peers()`. A pairing that the
    // other Mac started arrives on a server thread: listeners hand the news to
    // their own thread. Listening lasts while the returned handle is held.
    using PeersListener = std::function<void()>;
    [[nodiscard]] std::shared_ptr<void> listenForPeerChanges(PeersListener listener);

    // The file's text for a state: sorted keys, pretty-printed, whole-second dates.
    static std::string encode(const PairingFile& state);
    // Throws std::runtime_error with the reason.
    static PairingFile decode(std::string_view bytes);

private:
    const std::string& readCode(Date now);
    void issueCode(Date now);
    void write();
    void peersChanged() const noexcept;
    // Tells the listeners once the operation that made it has released the lock.
    struct PeersChangedOnExit {
        const PairingStore& store;
        ~PeersChangedOnExit() { store.peersChanged(); }
    };

    std::filesystem::path supportDir_;
    std::filesystem::path fileURL_;
    CodeGenerator codeGenerator_;
    mutable std::mutex lock_;
    PairingFile state_;
    mutable std::mutex listenersLock_;
    std::vector<std::weak_ptr<PeersListener>> listeners_;
};

}  // namespace quillmere
