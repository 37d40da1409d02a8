/*
 * Drives the engine's remoteChanged on one simulated Mac, MAC-A, and compares the outcome it
 * returns with what is then in the settings, the stored state and the shared cloud folder. A test
 * usually calls syncedOn to start from a synced state, publishes another snapshot with
 * publishAsOtherMac and then reports the change itself. The snapshots' version vectors settle
 * which side is newer. The helpers write through mac.cloud, while the engine's own pushes are
 * listed by mac.transport, so an empty pushed() means that the engine published nothing.
 */
#include "SyncCore/Modules/ModuleError.hpp"
#include "tests/SyncCore/Engine/SyncEngineTestHelpers.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace engine_tests;
using testkit::SimulatedMac;
using testkit::TemporaryDirectory;

class SyncEngineRemote : public ::testing::Test {
protected:
    // Must stay in front of the Mac: members are built in this order and destroyed in reverse, and
    // the Mac's paths come from this folder.
    TemporaryDirectory folder;
    SimulatedMac mac{"MAC-A", folder / "a", folder / "cloud"};
};

// A missing document is not taken as a wish to delete anything. The capture count of zero shows
// that the engine answers without even reading the settings.
TEST_F(SyncEngineRemote, RemovedDocumentLeavesTheSettingsAlone) {
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    const ItemState before = *mac.state("dock");
    std::filesystem::remove(documentPath(mac));

    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::noRemote());
    EXPECT_EQ(mac.read("dock"), dock(1));
    EXPECT_EQ(*mac.state("dock"), before);
    EXPECT_EQ(mac.module("dock").captureCount(), 0u);
}

TEST_F(SyncEngineRemote, TheSameSnapshotAgainWritesNothing) {
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    const ItemState before = *mac.state("dock");
    // With the clock moved on, a state saved again would carry a different lastSyncedAt and fail
    // the comparison below.
    mac.clock->advance(std::chrono::hours(1));

    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::alreadyInSync());
    EXPECT_EQ(*mac.state("dock"), before);  // not even the time
    EXPECT_TRUE(mac.transport->pushed().empty());
}

TEST_F(SyncEngineRemote, SamePayloadBehindThisMacsHistoryIsRecordedMergedAndPublishedAgain) {
    const Snapshot mine = snapshotBy("MAC-A", dock(1), vv({{"MAC-A", 1}, {"MAC-C", 1}}), mac.clock->now());
    syncedOn(mac, mine, false);
    // Each vector has a counter the other lacks, MAC-C in mine and MAC-B here, so neither follows
    // the other. Merged they give all three machines, with MAC-A staying at 1 and not added up to
    // 2.
    const Snapshot theirs = snapshotBy("MAC-B", dock(1), vv({{"MAC-A", 1}, {"MAC-B", 1}}), mac.clock->now());
    publishAsOtherMac(mac, theirs);

    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::alreadyInSync());
    const Snapshot recorded = *mac.state("dock")->lastSynced;
    EXPECT_EQ(recorded.vector, vv({{"MAC-A", 1}, {"MAC-B", 1}, {"MAC-C", 1}}));
    // Hash and writer come from the published copy; the vector is what changes, and that is why
    // the document has to be published again.
    EXPECT_EQ(recorded.hash, theirs.hash);
    EXPECT_EQ(recorded.writtenBy, theirs.writtenBy);
    EXPECT_EQ(published(mac), recorded);
}

TEST_F(SyncEngineRemote, OlderOrEqualCopiesAreStale) {
    const Snapshot mine = snapshotBy("MAC-A", dock(1), vv({{"MAC-A", 2}}), mac.clock->now());
    // Not published, so that the shared folder holds just what the test puts there next.
    syncedOn(mac, mine, false);

    // Equal vectors, other payload: nothing to heal.
    publishAsOtherMac(mac, snapshotBy("MAC-B", dock(2), vv({{"MAC-A", 2}}), mac.clock->now()));
    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::stale());
    EXPECT_TRUE(mac.transport->pushed().empty());

    // An older copy is healed by this Mac's snapshot.
    publishAsOtherMac(mac, snapshotBy("MAC-B", dock(2), vv({{"MAC-A", 1}}), mac.clock->now()));
    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::stale());
    EXPECT_EQ(published(mac), mine);
    EXPECT_EQ(mac.read("dock"), dock(1));
    EXPECT_EQ(mac.module("dock").applyCount(), 0u);
}

TEST_F(SyncEngineRemote, FollowerNeverHealsAnOlderCopy) {
    // The third argument ties dock to MAC-B, another machine. The copy's counter 1 is behind the
    // recorded 2, which in the test above made this Mac publish its own snapshot.
    mac.rebuildEngine(SimulatedMac::Options::of({"dock"}, {}, {{"dock", MachineID("MAC-B")}}));
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 2}}), mac.clock->now()), false);
    publishAsOtherMac(mac, snapshotBy("MAC-B", dock(2), vv({{"MAC-B", 1}}), mac.clock->now()));

    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::stale());
    EXPECT_TRUE(mac.transport->pushed().empty());
}

TEST_F(SyncEngineRemote, SourceThatNeverSyncedIgnoresOtherCopies) {
    // Now dock is tied to this Mac itself. The other copy is turned away although there is no
    // state to compare it with, and none is created.
    mac.rebuildEngine(SimulatedMac::Options::of({"dock"}, {}, {{"dock", mac.machine}}));
    mac.write("dock", dock(1));
    publishAsOtherMac(mac, snapshotBy("MAC-B", dock(2), vv({{"MAC-B", 1}}), mac.clock->now()));

    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::ignoredPinnedSource());
    EXPECT_FALSE(mac.state("dock"));
    EXPECT_EQ(mac.read("dock"), dock(1));
}

TEST_F(SyncEngineRemote, NeverSyncedWithTheSameSettingsAdoptsWithoutApplying) {
    mac.write("dock", dock(1));
    const Snapshot theirs = snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now());
    publishAsOtherMac(mac, theirs);

    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::alreadyInSync());
    const ItemState state = *mac.state("dock");
    EXPECT_EQ(state.lastSynced, theirs);
    // No apply took place, so there is no applied hash; the captured settings still give the last
    // local hash.
    EXPECT_FALSE(state.appliedHash);
    EXPECT_EQ(state.lastLocalHash, theirs.hash);
    EXPECT_EQ(mac.module("dock").applyCount(), 0u);
    EXPECT_TRUE(mac.archived("dock").empty());
}

TEST_F(SyncEngineRemote, FailedApplyRecordsNothing) {
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    const ItemState before = *mac.state("dock");
    publishAsOtherMac(mac, snapshotBy("MAC-B", dock(2), vv({{"MAC-B", 2}}), mac.clock->now()));
    // Throwing before the apply leaves the settings and state as they were, so the same document
    // still counts as new on the second call.
    mac.module("dock").setBeforeApply([](const Snapshot&) { throw ModuleError::malformedPayload("dock", "bad"); });

    EXPECT_THROW(mac.engine().remoteChanged("dock"), ModuleError);
    EXPECT_EQ(*mac.state("dock"), before);
    EXPECT_TRUE(mac.restarter->calls().empty());

    // The next remote change tries again.
    mac.module("dock").setBeforeApply(nullptr);
    EXPECT_EQ(mac.engine().remoteChanged("dock").kind(), RemoteOutcome::Kind::applied);
    EXPECT_EQ(mac.read("dock"), dock(2));
}

TEST_F(SyncEngineRemote, ReCapturedValueOfANormalisingModuleIsTheEcho) {
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    const Snapshot newer = snapshotBy("MAC-B", dock(2), vv({{"MAC-B", 2}}), mac.clock->now());
    publishAsOtherMac(mac, newer);
    // The system adds a key of its own when the settings are written.
    mac.module("dock").setApplyTransform([](const JSONValue& payload) {
        JSONValue written = payload;
        written.mutableObject()->set("version", JSONValue(1));
        return written;
    });

    EXPECT_EQ(mac.engine().remoteChanged("dock"), RemoteOutcome::applied(newer));
    const ItemState state = *mac.state("dock");
    // Taken from the settings as they read after the write, with the added key. If newer.hash were
    // recorded instead, localChanged would find a different hash and could not tell its own write
    // from an edit.
    const std::string written = payloadHash(mac.read("dock"));
    EXPECT_NE(written, newer.hash);
    EXPECT_EQ(state.appliedHash, written);
    EXPECT_EQ(state.lastLocalHash, written);
    EXPECT_EQ(state.lastSynced, newer);
    EXPECT_EQ(mac.engine().localChanged("dock"), LocalOutcome::echoSuppressed());
    EXPECT_EQ(published(mac), newer);
}

}  // namespace
}  // namespace quillmere
