// A payload nested so deep that the documents wrapping it could not be read
// back is refused where it enters: captured on this Mac or published by another.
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

}  // namespace
}  // namespace quillmere
