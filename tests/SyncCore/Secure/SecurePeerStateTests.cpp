#include "Platform/Clock.hpp"
#include "SyncCore/Secure/DerivationLimiter.hpp"
#include "SyncCore/Secure/SecurePeerState.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quillmere {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const Date origin{seconds{1'767'225'600}};
constexpr std::int64_t t0Seconds = 1'767'225'600;

SecurePeerState makeState() { return SecurePeerState(32, seconds(120), seconds(600), 4096); }

SecurePeerState::Pending pending(const std::string& name) {
    return SecurePeerState::Pending{PeerIdentity{MachineID(name), name, 47831, 1},
                                    HandshakeOffer{std::string(32, 'k'), std::string(16, 'n')},
                                    Crypto::X25519PrivateKey::generate(), std::string(16, 's'), "10.0.0.2", Date{}};
}

std::string requestID(int n) {
    std::string text = std::to_string(n);
    return std::string(32 - text.size(), '0') + text;
}

TEST(SecurePeerState, PendingHandshakeLastsExactlyItsLifetimeAndIsTakenOnce) {
    auto state = makeState();
    const MachineID mac("MAC-1");
    state.addPending(pending("MAC-1"), mac, origin);
    const auto taken = state.takePending(mac, origin + seconds(120));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->createdAt, origin);
    EXPECT_EQ(taken->host, "10.0.0.2");
    EXPECT_FALSE(state.takePending(mac, origin + seconds(120)));

    state.addPending(pending("MAC-1"), mac, origin);
    EXPECT_FALSE(state.takePending(mac, origin + seconds(121)));
    EXPECT_EQ(state.pendingCount(), 0u);  // gone all the same

    state.addPending(pending("MAC-1"), mac, origin);
    EXPECT_FALSE(state.takePending(mac, origin + seconds(120) + milliseconds(1)));
}

TEST(SecurePeerState, ANewerStartFromTheSameMacReplacesTheOlder) {
    auto state = makeState();
    const MachineID mac("MAC-1");
    auto first = pending("MAC-1");
    first.host = "first";
    auto second = pending("MAC-1");
    second.host = "second";
    state.addPending(first, mac, origin);
    state.addPending(second, mac, origin + seconds(1));
    EXPECT_EQ(state.pendingCount(), 1u);
    EXPECT_EQ(state.takePending(mac, origin + seconds(2))->host, "second");
}

TEST(SecurePeerState, TheThirtyThirdMacEvictsTheOldestAndStaleEntriesArePruned) {
    auto state = makeState();
    for (int i = 0; i < 32; ++i) state.addPending(pending("MAC-" + std::to_string(i)), MachineID("MAC-" + std::to_string(i)), origin + seconds(i));
    EXPECT_EQ(state.pendingCount(), 32u);
    state.addPending(pending("MAC-32"), MachineID("MAC-32"), origin + seconds(40));
    EXPECT_EQ(state.pendingCount(), 32u);
    EXPECT_FALSE(state.takePending(MachineID("MAC-0"), origin + seconds(40)));
    EXPECT_TRUE(state.takePending(MachineID("MAC-1"), origin + seconds(40)));
    EXPECT_TRUE(state.takePending(MachineID("MAC-32"), origin + seconds(40)));

    // MAC-2 .. MAC-31 remain; a start 121 s after MAC-2's prunes it alone.
    state.addPending(pending("LATE"), MachineID("LATE"), origin + seconds(123));
    EXPECT_EQ(state.pendingCount(), 30u);
    EXPECT_FALSE(state.takePending(MachineID("MAC-2"), origin + seconds(123)));
    EXPECT_TRUE(state.takePending(MachineID("MAC-3"), origin + seconds(123)));
}

TEST(SecurePeerState, ClockSetBackExpiresEntriesStampedLater) {
    auto state = makeState();
    state.addPending(pending("A"), MachineID("A"), origin + seconds(50));
    state.addPending(pending("B"), MachineID("B"), origin + seconds(50));
    EXPECT_FALSE(state.takePending(MachineID("A"), origin));
    state.addPending(pending("C"), MachineID("C"), origin);
    EXPECT_EQ(state.pendingCount(), 1u);  // B, stamped in the future, pruned
}

TEST(SecurePeerState, ARequestIdentifierIsServedOnceWithinTheReplayWindow) {
    auto state = makeState();
    const MachineID mac("MAC-1");
    EXPECT_TRUE(state.firstUse(requestID(1), mac, origin, t0Seconds));
    EXPECT_FALSE(state.firstUse(requestID(1), mac, origin + seconds(599), t0Seconds));
    EXPECT_TRUE(state.firstUse(requestID(1), MachineID("MAC-2"), origin, t0Seconds));  // per Mac
    EXPECT_TRUE(state.firstUse(requestID(1), mac, origin + seconds(600), t0Seconds + 600));
}

// A request stamped 300 s ahead of the server passes the clock check until the
// server's clock reaches its time plus 300 s; it must be remembered that long,
// not merely 600 s from its first use.
TEST(SecurePeerState, AnIdentifierIsRememberedWhileItsRequestCouldStillPassTheClockCheck) {
    auto state = makeState();
    const MachineID mac("MAC-1");
    const std::int64_t aheadTime = t0Seconds + 300;  // first used at origin, 300 s ahead
    EXPECT_TRUE(state.firstUse(requestID(7), mac, origin, aheadTime));
    // At origin + 600 s the server's time is exactly 300 s past the request's: still acceptable.
    EXPECT_FALSE(state.firstUse(requestID(7), mac, origin + seconds(600), aheadTime));
    EXPECT_FALSE(state.firstUse(requestID(7), mac, origin + seconds(600) + milliseconds(999), aheadTime));
    // From origin + 601 s the clock check itself refuses it; the memory may let go.
    EXPECT_TRUE(state.firstUse(requestID(7), mac, origin + seconds(601), aheadTime));
}

// Identifiers are not due in the order they came: one stamped ahead stays
// longer than a later ordinary one, and each goes exactly when it is due.
TEST(SecurePeerState, EachIdentifierIsForgottenWhenItsOwnTimeComesWhateverTheOrderOfUse) {
    auto state = makeState();
    const MachineID mac("MAC-1");
    EXPECT_TRUE(state.firstUse(requestID(1), mac, origin, t0Seconds + 300));               // due at +601 s
    EXPECT_TRUE(state.firstUse(requestID(2), mac, origin + seconds(1), t0Seconds));        // due at +601 s
    EXPECT_TRUE(state.firstUse(requestID(3), mac, origin + seconds(2), t0Seconds + 250));  // due at +602 s
    EXPECT_TRUE(state.firstUse(requestID(4), mac, origin + seconds(3), t0Seconds - 300));  // due at +603 s
    EXPECT_EQ(state.rememberedCount(mac), 4u);

    EXPECT_FALSE(state.firstUse(requestID(2), mac, origin + seconds(600) + milliseconds(999), t0Seconds));
    EXPECT_EQ(state.rememberedCount(mac), 4u);
    EXPECT_TRUE(state.firstUse(requestID(9), mac, origin + seconds(601), t0Seconds + 301));
    EXPECT_EQ(state.rememberedCount(mac), 3u);  // 1 and 2 gone, 9 added
    EXPECT_FALSE(state.firstUse(requestID(3), mac, origin + seconds(601), t0Seconds + 250));
    EXPECT_FALSE(state.firstUse(requestID(4), mac, origin + seconds(602) + milliseconds(999), t0Seconds - 300));
    EXPECT_TRUE(state.firstUse(requestID(1), mac, origin + seconds(603), t0Seconds + 303));
    EXPECT_EQ(state.rememberedCount(mac), 2u);  // 3 and 4 gone; 9 and 1 kept

    // A clock set back forgets nothing that is not yet due.
    EXPECT_FALSE(state.firstUse(requestID(9), mac, origin, t0Seconds + 301));
    EXPECT_EQ(state.rememberedCount(mac), 2u);
}

TEST(SecurePeerState, EachMacRemembersAtMost4096Identifiers) {
    auto state = makeState();
    const MachineID mac("MAC-1");
    for (int i = 0; i < 4096; ++i) ASSERT_TRUE(state.firstUse(requestID(i), mac, origin + milliseconds(i), t0Seconds));
    EXPECT_FALSE(state.firstUse(requestID(5000), mac, origin + seconds(10), t0Seconds));
    EXPECT_TRUE(state.firstUse(requestID(5000), MachineID("MAC-2"), origin + seconds(10), t0Seconds));
    // Once the oldest fall out of the window, new ones are served again.
    EXPECT_FALSE(state.firstUse(requestID(5001), mac, origin + seconds(599), t0Seconds));
    EXPECT_TRUE(state.firstUse(requestID(5001), mac, origin + seconds(600) + milliseconds(1), t0Seconds));
    EXPECT_EQ(state.rememberedCount(mac), 4096u - 2u + 1u);
}

TEST(DerivationLimiter, AdmitsTwoAndNeverCountsBelowZero) {
    DerivationLimiter limiter(2);
    EXPECT_TRUE(limiter.tryAcquire());
    EXPECT_TRUE(limiter.tryAcquire());
    EXPECT_FALSE(limiter.tryAcquire());
    EXPECT_EQ(limiter.active(), 2);
    limiter.release();
    EXPECT_TRUE(limiter.tryAcquire());
    limiter.release();
    limiter.release();
    limiter.release();
    EXPECT_EQ(limiter.active(), 0);
    EXPECT_TRUE(limiter.tryAcquire());
    EXPECT_TRUE(limiter.tryAcquire());
    EXPECT_FALSE(limiter.tryAcquire());
}

}  // namespace
}  // namespace quillmere
