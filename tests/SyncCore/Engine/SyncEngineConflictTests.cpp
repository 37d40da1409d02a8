/*
 * Drives one real engine, MAC-M, against copies written straight into the cloud folder as if other
 * Macs had published them, which gives exact control over their vectors, writers and times. The
 * fixture first records a common synced snapshot; a test then publishes a copy that MAC-M has not
 * seen, usually edits locally, and calls `localChanged` or `remoteChanged`. The results are read
 * back from four places: the outcome, the stored item state, the conflict archive and the
 * published document. Later tests make the push fail, where the outcome depends on which side had
 * won.
 */
#include "SyncCore/Engine/EngineError.hpp"
#include "SyncCore/Transports/TransportError.hpp"
#include "tests/SyncCore/Engine/SyncEngineTestHelpers.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace engine_tests;
using testkit::SimulatedMac;
using testkit::TemporaryDirectory;

// This Mac (MAC-M) synced {M:1}; another Mac then published its own edit on
// top of it, while this Mac edited too.
class SyncEngineConflicts : public ::testing::Test {
protected:
    // The clock is set to the time stamped on `base`, so later edits at ten o'clock are newer than
    // the common ancestor.
    void SetUp() override {
        mac.clock->set(at("2026-03-01T09:00:00.000Z"));
        syncedOn(mac, base);
    }

    // `counter` is the Mac whose counter the edit raised; the writer's by default.
    Snapshot publishOtherEdit(const char* writer, const char* writtenAt, const char* counter = nullptr) {
        // With the default counter, MAC-B gets {M:1, B:1}. That descends from `base`, but a local
        // edit makes this Mac {M:2}, and neither contains the other, so the two collide.
        const Snapshot other =
            snapshotBy(writer, dock(20), vv({{"MAC-M", 1}, {counter ? counter : writer, 1}}), at(writtenAt));
        publishAsOtherMac(mac, other);
        return other;
    }

    // The clock is set before the write, and the engine run that follows stamps the edit with that
    // time.
    void editLocallyAt(const char* time, std::int64_t value = 30) {
        mac.clock->set(at(time));
        mac.write("dock", dock(value));
    }

    // Finds the file by the conflict's identifier in its name. With no match it records a failure
    // and returns `base`, since a function that returns a value cannot use a fatal assertion.
    Snapshot archivedSnapshot(const Conflict& conflict) {
        for (const auto& file : mac.archived("dock")) {
            if (file.filename().string().find(conflict.id.uuidString()) != std::string::npos) {
                return Snapshot::JSONCoder{}.decode(testkit::readFile(file));
            }
        }
        ADD_FAILURE() << "nothing archived under " << conflict.id.uuidString();
        return base;
    }

    // Declared before `mac`, whose paths are built from it, and so also destroyed after it.
    TemporaryDirectory folder;
    SimulatedMac mac{"MAC-M", folder / "m", folder / "cloud"};
    const Snapshot base = snapshotBy("MAC-M", dock(10), vv({{"MAC-M", 1}}), at("2026-03-01T09:00:00.000Z"));
};

TEST_F(SyncEngineConflicts, LaterLocalEditWinsAndIsPublishedAboveBothSides) {
    const Snapshot other = publishOtherEdit("MAC-B", "2026-03-01T10:00:03.000Z");
    editLocallyAt("2026-03-01T10:00:05.000Z");

    const LocalOutcome outcome = mac.engine().localChanged("dock");
    ASSERT_EQ(outcome.kind(), LocalOutcome::Kind::conflict);
    const Conflict conflict = *outcome.recordedConflict();
    EXPECT_EQ(conflict.autoResolution, Conflict::Side::local);
    EXPECT_EQ(conflict.item, "dock");
    EXPECT_EQ(conflict.remote, other);
    EXPECT_EQ(conflict.local.payload, dock(30));
    // The local side carries the vector of the edit alone, {M:1} raised to 2, without the counter
    // of the copy it collided with.
    EXPECT_EQ(conflict.local.vector, vv({{"MAC-M", 2}}));
    EXPECT_EQ(conflict.local.writtenAt, at("2026-03-01T10:00:05.000Z"));
    EXPECT_EQ(conflict.detectedAt, at("2026-03-01T10:00:05.000Z"));
    EXPECT_FALSE(conflict.resolvedByUser);

    // The loser is archived whole, with its writer, time and vector, not just its payload.
    EXPECT_EQ(archivedSnapshot(conflict), other);
    const Snapshot winner = *published(mac);
    EXPECT_EQ(winner.payload, dock(30));
    EXPECT_EQ(winner.writtenAt, at("2026-03-01T10:00:05.000Z"));
    EXPECT_EQ(winner.writtenBy, mac.machine);
    // The join takes the higher counter for each Mac: {M:2} and {M:1, B:1} give {M:2, B:1}. MAC-B,
    // at {M:1, B:1}, will see this as a descendant of its own edit.
    EXPECT_EQ(winner.vector, vv({{"MAC-M", 2}, {"MAC-B", 1}}));

    const ItemState state = *mac.state("dock");
    EXPECT_EQ(state.conflict, conflict);
    EXPECT_EQ(state.lastSynced, winner);
    // The edit is now published, so its pending time is cleared; and as the local value stayed
    // live, no applied hash is set.
    EXPECT_FALSE(state.lastLocalChangeAt);
    EXPECT_FALSE(state.appliedHash);
    EXPECT_EQ(mac.read("dock"), dock(30));
    EXPECT_EQ(messages(mac, LogLevel::warning),
              std::vector<std::string>{"Conflict on 'dock': auto-resolved to local (last writer wins)"});
}

TEST_F(SyncEngineConflicts, LaterRemoteEditWinsIsAppliedAndRepublishedByThisMac) {
    // Nine seconds past against five: the remote edit is the later one although it was published
    // before the local run.
    const Snapshot other = publishOtherEdit("MAC-B", "2026-03-01T10:00:09.000Z");
    editLocallyAt("2026-03-01T10:00:05.000Z");

    const LocalOutcome outcome = mac.engine().localChanged("dock");
    ASSERT_EQ(outcome.kind(), LocalOutcome::Kind::conflict);
    const Conflict conflict = *outcome.recordedConflict();
    EXPECT_EQ(conflict.autoResolution, Conflict::Side::remote);
    EXPECT_EQ(archivedSnapshot(conflict).payload, dock(30));
    EXPECT_EQ(mac.read("dock"), dock(20));

    const Snapshot republished = *published(mac);
    EXPECT_EQ(republished.payload, dock(20));
    // Time and writer part here. The copy keeps the time of the winning edit, while the writer is
    // the Mac that published the settlement.
    EXPECT_EQ(republished.writtenAt, other.writtenAt);
    EXPECT_EQ(republished.writtenBy, mac.machine);
    EXPECT_EQ(republished.vector, vv({{"MAC-M", 2}, {"MAC-B", 1}}));

    const ItemState state = *mac.state("dock");
    EXPECT_EQ(state.conflict, conflict);
    EXPECT_EQ(state.lastSynced, republished);
    // The hash recorded is that of the value just applied, which is what lets the last check treat
    // the live 20 as an echo and not as a new edit.
    EXPECT_EQ(state.appliedHash, other.hash);
    EXPECT_EQ(state.lastLocalHash, other.hash);
    EXPECT_EQ(mac.engine().localChanged("dock"), LocalOutcome::echoSuppressed());
}

// Edits made at the same instant: the writer whose identifier sorts higher wins.
struct TieCase {
    const char* name;
    const char* otherWriter;
    // The side expected to win as MAC-M sees it, where local means this Mac's own edit.
    Conflict::Side expected;
};

// Failures and test listings name the case instead of dumping its bytes.
void PrintTo(const TieCase& c, std::ostream* out) { *out << c.name; }

// Reuses the conflict fixture, so each tie starts from the same synced base.
class SameInstant : public SyncEngineConflicts, public ::testing::WithParamInterface<TieCase> {};

TEST_P(SameInstant, WriterIdentifierDecides) {
    // The counter raised is another Mac's even when the writer is this Mac's
    // identifier (a second Mac restored from this one's backup).
    publishOtherEdit(GetParam().otherWriter, "2026-03-01T10:00:05.000Z", "MAC-B");
    // Same time as the published copy, to the millisecond, so the time comparison cannot decide.
    editLocallyAt("2026-03-01T10:00:05.000Z");
    const LocalOutcome outcome = mac.engine().localChanged("dock");
    ASSERT_EQ(outcome.kind(), LocalOutcome::Kind::conflict);
    EXPECT_EQ(outcome.recordedConflict()->autoResolution, GetParam().expected);
}

// Compared with MAC-M, MAC-Z sorts higher and wins, while MAC-A sorts lower and loses. With equal
// identifiers neither is higher, and the local side is kept.
INSTANTIATE_TEST_SUITE_P(Ties, SameInstant,
                         ::testing::Values(TieCase{"HigherRemoteWriterWins", "MAC-Z", Conflict::Side::remote},
                                           TieCase{"LowerRemoteWriterLoses", "MAC-A", Conflict::Side::local},
                                           TieCase{"SameWriterKeepsLocal", "MAC-M", Conflict::Side::local}),
                         [](const ::testing::TestParamInfo<TieCase>& info) { return std::string(info.param.name); });

TEST_F(SyncEngineConflicts, ForkedHistoryWithUnchangedSettingsSetsTheLastSyncedSnapshotAgainstIt) {
    // A copy that does not descend from this Mac's last synced one.
    const Snapshot forked = snapshotBy("MAC-B", dock(20), vv({{"MAC-B", 1}}), at("2026-03-01T08:00:00.000Z"));
    // {B:1} lacks M's counter and {M:1} lacks B's, so neither descends from the other even though
    // nothing was edited here.
    publishAsOtherMac(mac, forked);

    const RemoteOutcome outcome = mac.engine().remoteChanged("dock");
    ASSERT_EQ(outcome.kind(), RemoteOutcome::Kind::conflict);
    const Conflict conflict = *outcome.recordedConflict();
    // With no local edit to stamp, the last synced snapshot itself stands for the local side. Its
    // time, 09:00, beats 08:00, so it wins.
    EXPECT_EQ(conflict.local, base);
    EXPECT_EQ(conflict.autoResolution, Conflict::Side::local);
    EXPECT_EQ(archivedSnapshot(conflict), forked);
    // The join of {M:1} and {B:1} is {M:1, B:1}; M is then raised to 2, so that the republished
    // copy is newer than both forks.
    EXPECT_EQ(published(mac)->vector, vv({{"MAC-M", 2}, {"MAC-B", 1}}));
    EXPECT_EQ(published(mac)->payload, dock(10));
}

TEST_F(SyncEngineConflicts, ForkWonByTheAncestorKeepsANormalisedLiveValueAsTheEcho) {
    // After its last apply, this Mac's module wrote its own form of the value.
    ItemState state = *mac.state("dock");
    mac.write("dock", dock(11));
    // Both hashes describe the live 11 while the last synced snapshot still holds 10. The engine
    // thus knows the difference as its own module's doing and not as an edit.
    state.appliedHash = payloadHash(dock(11));
    state.lastLocalHash = payloadHash(dock(11));
    mac.states->save(state);
    publishAsOtherMac(mac, snapshotBy("MAC-B", dock(20), vv({{"MAC-B", 1}}), at("2026-03-01T08:00:00.000Z")));

    const RemoteOutcome outcome = mac.engine().remoteChanged("dock");
    ASSERT_EQ(outcome.kind(), RemoteOutcome::Kind::conflict);
    // The conflict uses the synced 10, not the live 11, because the live value matches the
    // recorded hash.
    EXPECT_EQ(outcome.recordedConflict()->local, base);
    // Had settling replaced this with the hash of 10, the live 11 would look like an edit in the
    // next run and be published.
    EXPECT_EQ(mac.state("dock")->appliedHash, payloadHash(dock(11)));
    EXPECT_EQ(mac.engine().localChanged("dock"), LocalOutcome::echoSuppressed());
}

TEST_F(SyncEngineConflicts, NewerConflictReplacesTheRecordedOneAndBothLosersStayArchived) {
    publishOtherEdit("MAC-B", "2026-03-01T10:00:03.000Z");
    editLocallyAt("2026-03-01T10:00:05.000Z");
    // MAC-M wins this first round by two seconds, leaving {M:2, B:1} published and the 20
    // archived.
    const Conflict first = *mac.engine().localChanged("dock").recordedConflict();

    // MAC-C started from {M:1} and knows nothing of that settlement, so its {M:1, C:1} is
    // concurrent with {M:2, B:1}. Its edit at 10:30 is later than the local one at 10:00:05 and
    // wins.
    const Snapshot second = snapshotBy("MAC-C", dock(40), vv({{"MAC-M", 1}, {"MAC-C", 1}}), at("2026-03-01T10:30:00.000Z"));
    publishAsOtherMac(mac, second);
    mac.clock->set(at("2026-03-01T11:00:00.000Z"));
    const RemoteOutcome outcome = mac.engine().remoteChanged("dock");
    ASSERT_EQ(outcome.kind(), RemoteOutcome::Kind::conflict);
    const Conflict replacing = *outcome.recordedConflict();

    // The state holds one conflict at a time, so the earlier one can no longer be resolved from
    // it; its loser is still found in the archive below.
    EXPECT_EQ(mac.state("dock")->conflict, replacing);
    // The re-published copy dominates both this Mac's history and the new copy.
    EXPECT_EQ(published(mac)->vector, vv({{"MAC-M", 3}, {"MAC-B", 1}, {"MAC-C", 1}}));
    EXPECT_EQ(published(mac)->payload, dock(40));
    EXPECT_EQ(archivedSnapshot(first).payload, dock(20));
    EXPECT_EQ(archivedSnapshot(replacing).payload, dock(30));  // this time the local side lost
    // The time in the message is when the first conflict was detected, not the time of this run.
    EXPECT_EQ(messages(mac, LogLevel::notice),
              std::vector<std::string>{"Conflict on 'dock' replaces an unresolved conflict detected at "
                                       "2026-03-01 10:00:05 +0000; its loser is still archived"});
}

TEST_F(SyncEngineConflicts, FailedPushOfTheLocalWinnerKeepsTheStoredState) {
    publishOtherEdit("MAC-B", "2026-03-01T10:00:03.000Z");
    editLocallyAt("2026-03-01T10:00:05.000Z");
    // The failure is used up by the first run: the retry below publishes without it being reset.
    mac.transport->failPushes(std::make_exception_ptr(TransportError::io("offline")));

    EXPECT_THROW(mac.engine().localChanged("dock"), TransportError);
    const ItemState state = *mac.state("dock");
    // The winner has to reach the cloud before the settlement is stored. Since the push failed,
    // the state still shows `base` as synced and no conflict, so the next run finds the same
    // collision again.
    EXPECT_FALSE(state.conflict);
    EXPECT_EQ(state.lastSynced, base);
    EXPECT_EQ(state.lastLocalChangeAt, at("2026-03-01T10:00:05.000Z"));  // the capture bookkeeping only
    // The loser is archived before the push, so it is already kept even though the run failed.
    EXPECT_EQ(mac.archived("dock").size(), 1u);

    // The next run settles it afresh, with the same edit time.
    const LocalOutcome retried = mac.engine().localChanged("dock");
    ASSERT_EQ(retried.kind(), LocalOutcome::Kind::conflict);
    EXPECT_EQ(published(mac)->writtenAt, at("2026-03-01T10:00:05.000Z"));
}

TEST_F(SyncEngineConflicts, FailedRepublishAfterTheRemoteWonIsLoggedAndTheOutcomeStands) {
    const Snapshot other = publishOtherEdit("MAC-B", "2026-03-01T10:00:09.000Z");
    editLocallyAt("2026-03-01T10:00:05.000Z");
    mac.transport->failPushes(std::make_exception_ptr(TransportError::io("offline")));

    // Unlike a failed push of a local winner, this does not throw: the remote value is already
    // applied here and already in the cloud.
    const LocalOutcome outcome = mac.engine().localChanged("dock");
    ASSERT_EQ(outcome.kind(), LocalOutcome::Kind::conflict);
    EXPECT_EQ(mac.read("dock"), dock(20));
    EXPECT_EQ(published(mac), other);
    const ItemState state = *mac.state("dock");
    EXPECT_EQ(state.conflict, *outcome.recordedConflict());
    // The last synced snapshot is the other Mac's copy, the one really published, not the joined
    // copy that failed to go out.
    EXPECT_EQ(state.lastSynced, other);
    EXPECT_EQ(messages(mac, LogLevel::warning).back(),
              "Re-publish of 'dock' failed; the join push will heal it: Transport I/O error: offline");
}

TEST_F(SyncEngineConflicts, ResolveWithoutARecordedConflictFails) {
    testkit::expectThrows<EngineError>([&] {
        mac.engine().resolve("dock", Conflict::Side::local);
    }, [&](const EngineError& error) {
        // The fixture has synced but met no conflict, so the error is about the missing record and
        // not about an unknown item.
        EXPECT_EQ(error, EngineError::noConflict("dock"));
    });
}

}  // namespace
}  // namespace quillmere
