/*
 * Keeps pending handshakes and used request identifiers in two maps behind one lock. There is no
 * timer: entries expire only when a call comes by, measured against the time the caller passes in.
 * addPending sweeps all handshakes, takePending judges the one it removes, and firstUse clears the
 * due identifiers of its sender alone.
 */
#include "SyncCore/Secure/SecurePeerState.hpp"

#include "SyncCore/Secure/SecurePeerProtocol.hpp"

#include <algorithm>

namespace quillmere {

namespace {

// Negative when `then` lies after `now`, which would pass as young; callers therefore test for
// future stamps separately.
SecurePeerState::Seconds age(Date now, Date then) {
    return std::chrono::duration_cast<SecurePeerState::Seconds>(now - then);
}

Date later(Date a, Date b) { return a < b ? b : a; }

}  // namespace

SecurePeerState::SecurePeerState(std::size_t maxPending, Seconds pendingLifetime, Seconds replayWindow,
                                 std::size_t maxRequestsPerMachine)
    : maxPending_(maxPending),
      pendingLifetime_(pendingLifetime),
      replayWindow_(replayWindow),
      maxRequestsPerMachine_(maxRequestsPerMachine) {}

void SecurePeerState::addPending(Pending pending, const MachineID& client, Date now) {
    pending.createdAt = now;
    std::lock_guard guard(lock_);
    // An entry exactly as old as the lifetime stays. Stamps in the future appear when the clock is
    // set back, and without the first test such an entry would outlive its time.
    std::erase_if(pending_, [&](const auto& entry) {
        const Date created = entry.second.createdAt;
        return created > now || age(now, created) > pendingLifetime_;
    });
    // A repeated start replaces the server key and nonce, so a finish computed for the earlier
    // start no longer fits.
    pending_.insert_or_assign(client, std::move(pending));
    while (pending_.size() > maxPending_) {
        const auto oldest = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
            return a.second.createdAt < b.second.createdAt;
        });
        pending_.erase(oldest);
    }
}

std::optional<SecurePeerState::Pending> SecurePeerState::takePending(const MachineID& client, Date now) {
    std::lock_guard guard(lock_);
    const auto found = pending_.find(client);
    if (found == pending_.end()) return std::nullopt;
    // Moved out and erased before its age is checked, so an expired entry is gone as well.
    Pending entry = std::move(found->second);
    pending_.erase(found);
    if (entry.createdAt > now || age(now, entry.createdAt) > pendingLifetime_) return std::nullopt;
    return entry;
}

bool SecurePeerState::firstUse(std::string_view requestID, const MachineID& sender, Date now,
                               std::int64_t requestTime) {
    const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(replayWindow_);
    // A request stamped t passes the clock check while the server's whole
    // seconds are at most t + skew, that is until t + skew + 1 s.
    const Date lastAcceptance{std::chrono::seconds{requestTime} + std::chrono::seconds{SecurePeerProtocol::maxSkew} +
                              std::chrono::seconds{1}};
    std::lock_guard guard(lock_);
    Remembered& remembered = seen_[sender];
    // Everything due by now goes, soonest first: what stays is due later.
    while (!remembered.soonest.empty() && now >= remembered.soonest.top().at) {
        // The map entry goes before the pop, because the queue's top holds the pointer to its key.
        remembered.forgetAt.erase(remembered.forgetAt.find(*remembered.soonest.top().requestID));
        remembered.soonest.pop();
    }
    bool accepted = false;
    std::string identifier(requestID);
    // When the memory is full, the new request is refused rather than an old identifier dropped,
    // since a dropped one could be used again.
    if (!remembered.forgetAt.contains(identifier) && remembered.forgetAt.size() < maxRequestsPerMachine_) {
        // At 1000 with a window of 600, a request stamped 1000 is due at 1600 (its last acceptance
        // is 1301), but one stamped 1300 is due at 1601.
        const Date due = later(now + window, lastAcceptance);
        const auto stored = remembered.forgetAt.emplace(std::move(identifier), due).first;
        try {
            remembered.soonest.push({due, &stored->first});
        } catch (...) {
            // An identifier the queue doesn't know of would never be forgotten.
            remembered.forgetAt.erase(stored);
            throw;
        }
        accepted = true;
    }
    if (remembered.forgetAt.empty()) seen_.erase(sender);
    return accepted;
}

std::size_t SecurePeerState::pendingCount() const {
    std::lock_guard guard(lock_);
    return pending_.size();
}

// Counts what is stored, so identifiers already due are included until the sender's next firstUse
// clears them.
std::size_t SecurePeerState::rememberedCount(const MachineID& sender) const {
    std::lock_guard guard(lock_);
    const auto found = seen_.find(sender);
    return found == seen_.end() ? 0 : found->second.forgetAt.size();
}

}  // namespace quillmere
