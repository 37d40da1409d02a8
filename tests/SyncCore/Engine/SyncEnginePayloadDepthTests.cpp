// A payload nested so deep that the documents wrapping it could not be read
// back is refused where it enters: captured on this Mac or published by another.
#include "Platform/UUID.hpp"
#include "SyncCore/Engine/ConflictArchive.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "tests/SyncCore/Engine/SyncEngineTestHelpers.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace engine_tests;
using testkit::SimulatedMac;
using testkit::TemporaryDirectory;

JSONValue nested(int depth) {
    JSONValue value = JSONValue::object({{"tilesize", 1}});  // two levels
    for (int i = 2; i < depth; ++i) value = JSONValue(JSONValue::Array{std::move(value)});
    return value;
}

class SyncEnginePayloadDepth : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    SimulatedMac mac{"MAC-A", folder / "a", folder / "cloud"};
};

TEST_F(SyncEnginePayloadDepth, TheDeepestAllowedCaptureIsPublishedAndItsStateReadsBack) {
    mac.write("dock", nested(Snapshot::maximumPayloadDepth));
    ASSERT_EQ(mac.engine().seed("dock").kind(), LocalOutcome::Kind::pushed);
    const auto state = mac.state("dock");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->lastSynced->payload, nested(Snapshot::maximumPayloadDepth));
}

TEST_F(SyncEnginePayloadDepth, ADeeperCaptureIsRefusedBeforeAnythingIsStoredOrPublished) {
    mac.write("dock", nested(Snapshot::maximumPayloadDepth + 1));
    EXPECT_THROW(mac.engine().seed("dock"), SnapshotError);
    EXPECT_FALSE(mac.state("dock"));
    EXPECT_TRUE(mac.transport->calls().empty());
}

TEST_F(SyncEnginePayloadDepth, ADeeperPublishedCopyIsNeitherAppliedNorRecorded) {
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    const ItemState before = *mac.state("dock");
    // Saved as last synced, or inside a conflict, it would make the state file unreadable.
    publishAsOtherMac(mac, snapshotBy("MAC-B", nested(Snapshot::maximumPayloadDepth + 1), vv({{"MAC-B", 2}}),
                                      mac.clock->now()));
    EXPECT_THROW(mac.engine().remoteChanged("dock"), SnapshotError);
    EXPECT_EQ(mac.read("dock"), dock(1));
    EXPECT_EQ(*mac.state("dock"), before);

    // A local edit treats such a copy as unpublished and replaces it.
    mac.write("dock", dock(2));
    const LocalOutcome outcome = mac.engine().localChanged("dock");
    ASSERT_EQ(outcome.kind(), LocalOutcome::Kind::pushed);
    EXPECT_EQ(published(mac)->payload, dock(2));
    EXPECT_EQ(mac.state("dock")->lastSynced->payload, dock(2));
}

// Around the edge, through the real stores on real files: the deepest payload
// the system carries goes into every document and reads back; one level more
// is refused before anything is written, and what was stored stays.
class SyncEnginePayloadDepthEdge : public SyncEnginePayloadDepth, public ::testing::WithParamInterface<int> {
protected:
    std::string stateBytes() { return testkit::readFile(mac.stateFolder / "dock.json"); }
};

TEST_P(SyncEnginePayloadDepthEdge, ALocalEditIsPublishedAndReadsBackOrIsRefusedLeavingTheStoredState) {
    const int depth = GetParam();
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    const std::string before = stateBytes();
    mac.write("dock", nested(depth));
    if (depth <= Snapshot::maximumPayloadDepth) {
        ASSERT_EQ(mac.engine().localChanged("dock").kind(), LocalOutcome::Kind::pushed);
        EXPECT_EQ(mac.state("dock")->lastSynced->payload, nested(depth));
        EXPECT_EQ(published(mac)->payload, nested(depth));
        return;
    }
    EXPECT_THROW(mac.engine().localChanged("dock"), SnapshotError);
    EXPECT_EQ(stateBytes(), before);
    EXPECT_EQ(published(mac)->payload, dock(1));
}

TEST_P(SyncEnginePayloadDepthEdge, AConflictIsRecordedAndReadsBackOrIsRefusedLeavingTheStoredState) {
    const int depth = GetParam();
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    // A local edit not yet published, and a deeper copy published meanwhile
    // that wins by its later time: the state must then hold both sides.
    mac.write("dock", dock(2));
    mac.clock->advance(std::chrono::seconds(5));
    ItemState edited = *mac.state("dock");
    edited.lastLocalChangeAt = mac.clock->now() - std::chrono::seconds(1);
    mac.states->save(edited);
    const std::string before = stateBytes();
    publishAsOtherMac(mac, snapshotBy("MAC-B", nested(depth), vv({{"MAC-B", 2}}), mac.clock->now()));
    if (depth <= Snapshot::maximumPayloadDepth) {
        mac.engine().remoteChanged("dock");
        const auto state = mac.state("dock");
        ASSERT_TRUE(state && state->conflict);
        EXPECT_EQ(state->conflict->remote.payload, nested(depth));
        EXPECT_EQ(mac.read("dock"), nested(depth));
        for (const auto& file : mac.archived("dock")) {
            EXPECT_NO_THROW(Snapshot::JSONCoder{}.decode(testkit::readFile(file)));
        }
        return;
    }
    // Deeper still, the published document itself no longer reads as one.
    EXPECT_THROW(mac.engine().remoteChanged("dock"), Error);
    EXPECT_EQ(stateBytes(), before);
    EXPECT_EQ(mac.read("dock"), dock(2));
    EXPECT_TRUE(mac.archived("dock").empty());
}

TEST_P(SyncEnginePayloadDepthEdge, TheStoresWriteOnlyWhatTheyCanReadBack) {
    const int depth = GetParam();
    const Snapshot deep = snapshotBy("MAC-B", nested(depth), vv({{"MAC-B", 2}}), mac.clock->now());
    const Snapshot shallow = snapshotBy("MAC-A", dock(1), vv({{"MAC-A", 1}}), mac.clock->now());
    ItemState previous;
    previous.item = "dock";
    previous.lastSynced = shallow;
    mac.states->save(previous);
    const std::string before = stateBytes();

    ItemState withConflict = previous;
    withConflict.conflict = Conflict{UUID::random(), "dock", shallow, deep, mac.clock->now(), Conflict::Side::remote, false};
    ItemState synced = previous;
    synced.lastSynced = deep;
    const ConflictArchive archive(mac.archiveFolder);
    if (depth <= Snapshot::maximumPayloadDepth) {
        for (const ItemState& state : {withConflict, synced}) {
            mac.states->save(state);
            EXPECT_EQ(mac.state("dock"), state);
        }
        EXPECT_EQ(Snapshot::JSONCoder{}.decode(testkit::readFile(archive.archive(deep, UUID::random(), mac.clock->now()))),
                  deep);
        EXPECT_LE(CanonicalJSON::nestingDepth(withConflict.jsonValue()), CanonicalJSON::maximumDepth);
        return;
    }
    for (const ItemState& state : {withConflict, synced}) {
        EXPECT_THROW(mac.states->save(state), SnapshotError);
        EXPECT_EQ(stateBytes(), before);
    }
    EXPECT_THROW(archive.archive(deep, UUID::random(), mac.clock->now()), SnapshotError);
    EXPECT_FALSE(std::filesystem::exists(mac.archiveFolder / "dock"));
}

INSTANTIATE_TEST_SUITE_P(Depths, SyncEnginePayloadDepthEdge,
                         ::testing::Values(Snapshot::maximumPayloadDepth, Snapshot::maximumPayloadDepth + 1,
                                           Snapshot::maximumPayloadDepth + 2, CanonicalJSON::maximumDepth));

}  // namespace
}  // namespace quillmere
