#include "SyncCore/Engine/ChangeTracker.hpp"
#include "SyncCore/Engine/ConflictResolver.hpp"
#include "SyncCore/Engine/EchoGuard.hpp"
#include "SyncCore/Engine/PinRole.hpp"
#include "tests/SyncCore/Engine/TwoMacs.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quillmere {
namespace {

using namespace ChangeTracker;

using testkit::A;
using testkit::B;
using testkit::at;

VersionVector versions(std::initializer_list<std::pair<const MachineID, std::uint64_t>> entries) {
    return VersionVector{std::map<MachineID, std::uint64_t>(entries)};
}

// The last synced vector of every table below is {A:2, B:1}; these published
// vectors stand in each of the four relations to it.
const VersionVector synced = versions({{A, 2}, {B, 1}});
const VersionVector newer = versions({{A, 2}, {B, 2}});    // comparison `before`
const VersionVector older = versions({{A, 1}, {B, 1}});    // comparison `after`
const VersionVector same = versions({{A, 2}, {B, 1}});     // comparison `equal`
const VersionVector forked = versions({{A, 1}, {B, 3}});   // comparison `concurrent`

// Only hashes, vectors and writers matter to the decisions.
Snapshot snap(std::string hash, VersionVector vector = {}) {
    return Snapshot{"dock", nullptr, std::move(hash), std::move(vector), at("2026-03-01T08:15:30.000Z"), A};
}

ItemState state(std::optional<std::string> syncedHash, std::optional<std::string> applied = std::nullopt) {
    ItemState s;
    s.item = "dock";
    if (syncedHash) s.lastSynced = snap(*syncedHash, synced);
    s.appliedHash = std::move(applied);
    return s;
}

constexpr auto U = PinRole::unpinned;
constexpr auto S = PinRole::source;
constexpr auto F = PinRole::follower;

TEST(PinRoleTest, ComparesPinsAsExactText) {
    const PinMap none;
    const PinMap other{{"finder", A}};
    const PinMap mine{{"dock", A}};
    const PinMap mineInOtherCase{{"dock", MachineID("aaaaaaaa-0000-4000-8000-000000000001")}};
    const PinMap theirs{{"dock", B}};
    EXPECT_EQ(pinRoleFor("dock", none, A), U);
    EXPECT_EQ(pinRoleFor("dock", other, A), U);
    EXPECT_EQ(pinRoleFor("dock", mine, A), S);
    EXPECT_EQ(pinRoleFor("dock", mineInOtherCase, A), F);
    EXPECT_EQ(pinRoleFor("dock", theirs, A), F);
    EXPECT_EQ(pinRoleFor("Dock", mine, A), U);
}

TEST(EchoGuardTest, OnlyTheAppliedHashIsAnEcho) {
    EXPECT_TRUE(EchoGuard::isEcho("h1", state("h0", "h1")));
    EXPECT_FALSE(EchoGuard::isEcho("h2", state("h0", "h1")));
    EXPECT_FALSE(EchoGuard::isEcho("H1", state("h0", "h1")));
    // The last synced hash alone never makes an echo, nor does an absent applied hash.
    EXPECT_FALSE(EchoGuard::isEcho("h0", state("h0")));
    EXPECT_FALSE(EchoGuard::isEcho("", state(std::nullopt)));
}

TEST(ChangeTrackerTest, ClassifyLocalFollowsItsRulesInOrder) {
    const struct {
        const char* hash;
        ItemState state;
        PinRole role;
        LocalDecision expected;
    } cases[] = {
        {"h0", state("h0"), F, LocalDecision::unchanged},  // rule 1 before rule 2
        {"h0", state("h0"), U, LocalDecision::unchanged},
        {"h1", state("h0"), F, LocalDecision::pinnedReadOnly},
        {"h1", state(std::nullopt), F, LocalDecision::pinnedReadOnly},
        {"h1", state(std::nullopt), U, LocalDecision::candidate},
        {"h1", state(std::nullopt), S, LocalDecision::candidate},
        {"h1", state("h0"), S, LocalDecision::candidate},
        {"h1", state("h0", "h1"), U, LocalDecision::candidate},  // the applied hash is the echo guard's business
        {"H0", state("h0"), U, LocalDecision::candidate},        // hashes are compared as exact text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyLocal(c.hash, c.state, c.role), c.expected) << c.hash << " role " << int(c.role);
    }
}

TEST(ChangeTrackerTest, ClassifyPrePushFollowsItsRulesInOrder) {
    const std::optional<Snapshot> nothing;
    const struct {
        int line;
        const char* local;
        std::optional<Snapshot> remote;
        ItemState state;
        PinRole role;
        PrePushDecision expected;
    } cases[] = {
        // 1: nothing published
        {__LINE__, "h1", nothing, state(std::nullopt), U, PrePushDecision::push},
        {__LINE__, "h1", nothing, state(std::nullopt), F, PrePushDecision::push},
        {__LINE__, "h1", nothing, state("h0"), S, PrePushDecision::push},
        // 2: the published copy is the local capture, before role and history count
        {__LINE__, "h1", snap("h1", newer), state("h0"), S, PrePushDecision::adoptRemote},
        {__LINE__, "h1", snap("h1", forked), state(std::nullopt), U, PrePushDecision::adoptRemote},
        // 3: a pinned source overwrites whatever is published
        {__LINE__, "h1", snap("h2", newer), state("h0"), S, PrePushDecision::push},
        {__LINE__, "h1", snap("h2", forked), state(std::nullopt), S, PrePushDecision::push},
        // 4: never synced here
        {__LINE__, "h1", snap("h2", newer), state(std::nullopt), U, PrePushDecision::firstSync},
        {__LINE__, "h1", snap("h2", newer), state(std::nullopt), F, PrePushDecision::firstSync},
        // 5: the published copy is what was last synced, decided on the hash alone
        {__LINE__, "h1", snap("h0", forked), state("h0"), U, PrePushDecision::push},
        {__LINE__, "h1", snap("h0", newer), state("h0"), F, PrePushDecision::push},
        // 6: the published copy moved on meanwhile
        {__LINE__, "h1", snap("h2", newer), state("h0"), U, PrePushDecision::conflict},
        {__LINE__, "h1", snap("h2", newer), state("h0"), F, PrePushDecision::conflict},
        {__LINE__, "h1", snap("h2", forked), state("h0"), U, PrePushDecision::conflict},
        // 7: not newer than the last synced copy: overwritten without a conflict
        {__LINE__, "h1", snap("h2", same), state("h0"), U, PrePushDecision::push},
        {__LINE__, "h1", snap("h2", older), state("h0"), U, PrePushDecision::push},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyPrePush(c.local, c.remote, c.state, c.role), c.expected) << "row at line " << c.line;
    }
}

TEST(ChangeTrackerTest, ClassifyIncomingFollowsItsRulesInOrder) {
    const struct {
        int line;
        Snapshot remote;
        ItemState state;
        PinRole role;
        IncomingDecision expected;
    } cases[] = {
        // 1, 2: never synced here
        {__LINE__, snap("h2", newer), state(std::nullopt), S, IncomingDecision::ignoredPinnedSource},
        {__LINE__, snap("h2", newer), state(std::nullopt), U, IncomingDecision::compareWithLocal},
        {__LINE__, snap("h2", older), state(std::nullopt), F, IncomingDecision::compareWithLocal},
        // 3: what was last synced, whatever the vector and even for a source
        {__LINE__, snap("h0", newer), state("h0"), S, IncomingDecision::alreadyInSync},
        {__LINE__, snap("h0", forked), state("h0"), U, IncomingDecision::alreadyInSync},
        // 4: not newer, even with another payload
        {__LINE__, snap("h2", same), state("h0"), U, IncomingDecision::stale},
        {__LINE__, snap("h2", older), state("h0"), U, IncomingDecision::stale},
        {__LINE__, snap("h2", older), state("h0"), S, IncomingDecision::stale},
        // 5: a source never takes a newer or concurrent copy
        {__LINE__, snap("h2", newer), state("h0"), S, IncomingDecision::ignoredPinnedSource},
        {__LINE__, snap("h2", forked), state("h0"), S, IncomingDecision::ignoredPinnedSource},
        // 6
        {__LINE__, snap("h2", newer), state("h0"), U, IncomingDecision::compareWithLocal},
        {__LINE__, snap("h2", forked), state("h0"), F, IncomingDecision::compareWithLocal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyIncoming(c.remote, c.state, c.role), c.expected) << "row at line " << c.line;
    }
}

TEST(ChangeTrackerTest, ClassifyAgainstLocalFollowsItsRulesInOrder) {
    const auto conflictWith = [](ConflictLocalSide side) { return RemoteDecision::conflict(side); };
    const RemoteDecision ancestor = conflictWith(ConflictLocalSide::ancestor);
    const RemoteDecision live = conflictWith(ConflictLocalSide::liveCapture);
    const struct {
        int line;
        const char* local;
        Snapshot remote;
        ItemState state;
        PinRole role;
        RemoteDecision expected;
    } cases[] = {
        // 1: the local capture already is the published copy
        {__LINE__, "h2", snap("h2", newer), state(std::nullopt), U, RemoteDecision::adopt()},
        {__LINE__, "h2", snap("h2", forked), state("h0"), F, RemoteDecision::adopt()},
        // 2: never synced here
        {__LINE__, "h1", snap("h2", newer), state(std::nullopt), F, RemoteDecision::firstSync()},
        {__LINE__, "h1", snap("h2", newer), state(std::nullopt), U, RemoteDecision::firstSync()},
        // 3: a follower takes the published copy over any local edit
        {__LINE__, "h1", snap("h2", newer), state("h0"), F, RemoteDecision::apply()},
        {__LINE__, "h1", snap("h2", forked), state("h0"), F, RemoteDecision::apply()},
        // 5: concurrent
        {__LINE__, "h0", snap("h2", forked), state("h0"), U, ancestor},
        {__LINE__, "h9", snap("h2", forked), state("h0", "h9"), U, ancestor},
        {__LINE__, "h1", snap("h2", forked), state("h0", "h9"), U, live},
        // 6: newer, nothing edited since the last sync or apply
        {__LINE__, "h0", snap("h2", newer), state("h0"), U, RemoteDecision::apply()},
        {__LINE__, "h9", snap("h2", newer), state("h0", "h9"), U, RemoteDecision::apply()},
        // 7: newer, edited here
        {__LINE__, "h1", snap("h2", newer), state("h0"), U, live},
        {__LINE__, "h1", snap("h2", newer), state("h0", "h9"), U, live},
        // a source is treated like an unpinned Mac
        {__LINE__, "h1", snap("h2", newer), state("h0"), S, live},
        {__LINE__, "h0", snap("h2", forked), state("h0"), S, ancestor},
        // called directly with a copy that isn't newer, rules 6 and 7 still decide
        {__LINE__, "h0", snap("h2", older), state("h0"), U, RemoteDecision::apply()},
        {__LINE__, "h1", snap("h2", same), state("h0"), U, live},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyAgainstLocal(c.local, c.remote, c.state, c.role), c.expected) << "row at line " << c.line;
    }
}

TEST(ChangeTrackerTest, RemoteDecisionCarriesTheLocalSideOnlyForAConflict) {
    EXPECT_EQ(RemoteDecision::conflict(ConflictLocalSide::ancestor).localSide(), ConflictLocalSide::ancestor);
    EXPECT_NE(RemoteDecision::conflict(ConflictLocalSide::ancestor),
              RemoteDecision::conflict(ConflictLocalSide::liveCapture));
    EXPECT_EQ(RemoteDecision::apply().localSide(), std::nullopt);
    EXPECT_NE(RemoteDecision::apply(), RemoteDecision::adopt());
}

TEST(ConflictResolverTest, LastWriterWinsAndTiesGoToTheHigherWriter) {
    const Date t = at("2026-03-01T08:15:30.000Z");
    const Date later = at("2026-03-01T08:15:31.000Z");
    const Date aMillisecondLater = at("2026-03-01T08:15:30.001Z");
    const MachineID lowA("A0000000-0000-4000-8000-000000000000");
    const MachineID highB("B0000000-0000-4000-8000-000000000000");
    const auto side = [](Date localAt, const MachineID& localBy, Date remoteAt, const MachineID& remoteBy) {
        Snapshot local = snap("h1");
        local.writtenAt = localAt;
        local.writtenBy = localBy;
        Snapshot remote = snap("h2");
        remote.writtenAt = remoteAt;
        remote.writtenBy = remoteBy;
        return ConflictResolver::autoResolve(local, remote);
    };
    using Side = Conflict::Side;
    EXPECT_EQ(side(t, lowA, t, highB), Side::remote);
    EXPECT_EQ(side(t, highB, t, lowA), Side::local);
    EXPECT_EQ(side(t, lowA, t, lowA), Side::local);
    EXPECT_EQ(side(t, highB, later, lowA), Side::remote);
    EXPECT_EQ(side(later, lowA, t, highB), Side::local);
    EXPECT_EQ(side(t, highB, aMillisecondLater, lowA), Side::remote);
    // Character-code order: upper-case letters sort before lower-case ones.
    EXPECT_EQ(side(t, MachineID("Z"), t, MachineID("a")), Side::remote);
}

}  // namespace
}  // namespace quillmere
