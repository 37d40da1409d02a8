/*
 * Tests the engine's local path: what happens when it captures an item's current value, either
 * after a change or for a seed. Each test prepares a synced state, a published copy or both,
 * writes a value on the simulated Mac, runs the engine and checks the outcome, the saved state and
 * the published document. Several tests make a push fail and run again, because the saved state
 * must carry an edit from one run to the next. File saves are observed from outside, by inode or
 * through inotify.
 */
#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Transports/TransportError.hpp"
#include "tests/SyncCore/Engine/SyncEngineTestHelpers.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quillmere {
namespace {

using namespace engine_tests;
using testkit::SimulatedMac;
using testkit::TemporaryDirectory;

// Every save replaces the state file, so a new inode means a new save.
ino_t inodeOf(const std::filesystem::path& file) {
    struct stat info {};
    // Zero stands for a missing file. A caller must rule it out before comparing, since two
    // missing files would look like an unchanged one.
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

class SyncEngineLocal : public ::testing::Test {
protected:
    std::filesystem::path stateFile() const { return mac.stateFolder / "dock.json"; }

    TemporaryDirectory folder;
    SimulatedMac mac{"MAC-A", folder / "a", folder / "cloud"};
};

// A capture whose hash equals the applied hash is the engine's own write coming back, not an edit,
// so it must not be pushed.
TEST_F(SyncEngineLocal, CaptureOfTheAppliedValueIsAnEchoAndIsRecordedWithoutAChangeTime) {
    const Snapshot synced = snapshotBy("MAC-B", dock(4), vv({{"MAC-B", 1}}), mac.clock->now());
    syncedOn(mac, synced);
    ItemState state = *mac.state("dock");
    state.appliedHash = synced.hash;
    // No real hash can equal this text, so the run has a new capture to record. The change time
    // below must be cleared by the same run.
    state.lastLocalHash = "an earlier capture";
    state.lastLocalChangeAt = mac.clock->now();
    mac.states->save(state);

    EXPECT_EQ(mac.engine().localChanged("dock"), LocalOutcome::echoSuppressed());
    const ItemState after = *mac.state("dock");
    EXPECT_EQ(after.lastLocalHash, synced.hash);
    EXPECT_FALSE(after.lastLocalChangeAt);
    // The echo is recognised from the saved state alone, before any pull.
    EXPECT_TRUE(mac.transport->calls().empty());
}

// Without a synced snapshot or a published copy, the engine does not publish on its own: only an
// explicit seed does.
TEST_F(SyncEngineLocal, NeverSyncedAndUnpublishedWaitsForASeedOnEveryRun) {
    mac.write("dock", dock(1));
    EXPECT_EQ(mac.engine().localChanged("dock"), LocalOutcome::awaitingSeed());
    const ino_t firstSave = inodeOf(stateFile());
    ASSERT_NE(firstSave, 0u);
    EXPECT_EQ(mac.engine().localChanged("dock"), LocalOutcome::awaitingSeed());
    EXPECT_EQ(inodeOf(stateFile()), firstSave);  // the same capture saves nothing
    // The second run pulls again although the capture is the same, since another Mac could have
    // published in the meantime.
    EXPECT_EQ(mac.transport->calls(), (std::vector<std::string>{"pull:dock", "pull:dock"}));
    EXPECT_FALSE(published(mac));

    const LocalOutcome seeded = mac.engine().seed("dock");
    ASSERT_EQ(seeded.kind(), LocalOutcome::Kind::pushed);
    EXPECT_EQ(seeded.snapshot()->vector, vv({{"MAC-A", 1}}));
    const ItemState state = *mac.state("dock");
    EXPECT_EQ(state.lastSynced, *seeded.snapshot());
    EXPECT_FALSE(state.lastLocalChangeAt);
    // The value came from this Mac and was never applied by the engine, so there is no applied
    // hash to match later captures against.
    EXPECT_FALSE(state.appliedHash);
}

// A Mac that never synced an item meets a copy another Mac published.
struct FirstMeetingCase {
    const char* name;
    // True runs an explicit seed, false an ordinary change. The expected results do not depend on
    // it.
    bool seeding;
    // True gives this Mac the same value as the published copy, so there is nothing to apply or
    // archive.
    bool samePayload;
};

// Failures and test listings name the case instead of dumping its bytes.
void PrintTo(const FirstMeetingCase& c, std::ostream* out) { *out << c.name; }

class FirstMeeting : public SyncEngineLocal, public ::testing::WithParamInterface<FirstMeetingCase> {};

// The published copy wins in all four cases, even over a seed. A local value that differs is kept
// in the archive and not pushed.
TEST_P(FirstMeeting, AdoptsThePublishedCopy) {
    const FirstMeetingCase& c = GetParam();
    const Snapshot other = snapshotBy("MAC-B", dock(8), vv({{"MAC-B", 3}}), at("2026-01-01T00:00:00.000Z"));
    publishAsOtherMac(mac, other);
    mac.write("dock", c.samePayload ? dock(8) : dock(9));

    const LocalOutcome outcome = c.seeding ? mac.engine().seed("dock") : mac.engine().localChanged("dock");
    const ItemState state = *mac.state("dock");
    EXPECT_EQ(state.lastSynced, other);
    EXPECT_FALSE(state.lastLocalChangeAt);
    EXPECT_EQ(mac.read("dock"), dock(8));
    EXPECT_EQ(published(mac), other);  // nothing published over it
    if (c.samePayload) {
        EXPECT_EQ(outcome, LocalOutcome::alreadyInSync());
        EXPECT_EQ(mac.module("dock").applyCount(), 0u);
        EXPECT_TRUE(mac.archived("dock").empty());
        EXPECT_FALSE(state.appliedHash);
    } else {
        EXPECT_EQ(outcome, LocalOutcome::adoptedRemote(other));
        ASSERT_EQ(mac.archived("dock").size(), 1u);
        // The archive holds the local dock(9) that the adoption replaced, so the user's value can
        // still be found.
        EXPECT_EQ(Snapshot::JSONCoder{}.decode(testkit::readFile(mac.archived("dock")[0])).payload, dock(9));
        EXPECT_EQ(state.appliedHash, other.hash);
        // Both hashes match the adopted copy, so the next capture of dock(8) is not taken for an
        // edit.
        EXPECT_EQ(state.lastLocalHash, other.hash);
    }
}

INSTANTIATE_TEST_SUITE_P(SeedOrChange, FirstMeeting,
                         ::testing::Values(FirstMeetingCase{"ChangeSamePayload", false, true},
                                           FirstMeetingCase{"SeedSamePayload", true, true},
                                           FirstMeetingCase{"ChangeOtherPayload", false, false},
                                           FirstMeetingCase{"SeedOtherPayload", true, false}),
                         [](const ::testing::TestParamInfo<FirstMeetingCase>& info) {
                             return std::string(info.param.name);
                         });

struct PushVectorCase {
    const char* name;
    // Pins the item to this Mac, which may then push over a newer published copy.
    bool pinnedHere;
    VersionVector lastSynced;
    // Read only when publishedIsLastSynced is false. Otherwise the synced snapshot itself is the
    // published copy.
    VersionVector published;
    bool publishedIsLastSynced;
    // Takes the higher value of each counter from both histories, then adds one to this Mac's own.
    VersionVector expected;
};

void PrintTo(const PushVectorCase& c, std::ostream* out) { *out << c.name; }

class PushedVectors : public SyncEngineLocal, public ::testing::WithParamInterface<PushVectorCase> {};

// The pushed vector must cover both the synced and the published history, so that other Macs see
// it as newer than either.
TEST_P(PushedVectors, RaiseThisMacsCounterOverBothHistories) {
    const PushVectorCase& c = GetParam();
    if (c.pinnedHere) mac.rebuildEngine(SimulatedMac::Options::of({"dock"}, {}, {{"dock", mac.machine}}));
    const Snapshot synced = snapshotBy("MAC-A", dock(1), c.lastSynced, mac.clock->now());
    syncedOn(mac, synced);
    if (!c.publishedIsLastSynced) publishAsOtherMac(mac, snapshotBy("MAC-B", dock(2), c.published, mac.clock->now()));

    mac.clock->advance(std::chrono::minutes(1));
    mac.write("dock", dock(3));
    const LocalOutcome outcome = mac.engine().localChanged("dock");
    // Fatal, because the next lines read the snapshot of a pushed outcome. The description names
    // the outcome that came instead.
    ASSERT_EQ(outcome.kind(), LocalOutcome::Kind::pushed) << outcome.description();
    EXPECT_EQ(outcome.snapshot()->vector, c.expected);
    EXPECT_EQ(published(mac), *outcome.snapshot());
}

// In the second case {A1} and {A1, B4} merge to {A1, B4}, and the push raises this to {A2, B4}. In
// the third, A2 and A1 merge to A2, which becomes A3.
INSTANTIATE_TEST_SUITE_P(
    Vectors, PushedVectors,
    ::testing::Values(PushVectorCase{"EditOverOwnSnapshot", false, vv({{"MAC-A", 2}, {"MAC-B", 1}}), {}, true,
                                     vv({{"MAC-A", 3}, {"MAC-B", 1}})},
                      PushVectorCase{"SourceOverNewerCopy", true, vv({{"MAC-A", 1}}), vv({{"MAC-A", 1}, {"MAC-B", 4}}),
                                     false, vv({{"MAC-A", 2}, {"MAC-B", 4}})},
                      // A published copy that is not newer is replaced without a conflict.
                      PushVectorCase{"OverOlderCopy", false, vv({{"MAC-A", 2}}), vv({{"MAC-A", 1}}), false,
                                     vv({{"MAC-A", 3}})}),
    [](const ::testing::TestParamInfo<PushVectorCase>& info) { return std::string(info.param.name); });

// The edit is made at 10:00 but only published at 10:05. The snapshot must carry the time of the
// edit, while the sync time is that of the successful push.
TEST_F(SyncEngineLocal, EditTimeSurvivesAFailedPush) {
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    mac.clock->set(at("2026-03-01T10:00:00.000Z"));
    mac.write("dock", dock(2));
    mac.transport->failPushes(std::make_exception_ptr(TransportError::io("offline")));
    EXPECT_THROW(mac.engine().localChanged("dock"), TransportError);
    // The failed run has to save this time, or the retry would have only its own time to put in
    // the snapshot.
    EXPECT_EQ(mac.state("dock")->lastLocalChangeAt, at("2026-03-01T10:00:00.000Z"));

    mac.clock->set(at("2026-03-01T10:05:00.000Z"));
    const LocalOutcome outcome = mac.engine().localChanged("dock");
    ASSERT_EQ(outcome.kind(), LocalOutcome::Kind::pushed);
    EXPECT_EQ(outcome.snapshot()->writtenAt, at("2026-03-01T10:00:00.000Z"));
    EXPECT_EQ(mac.state("dock")->lastSyncedAt, at("2026-03-01T10:05:00.000Z"));
}

// Counts, through inotify, how many new versions of one file were moved into
// place in a folder: each is one atomic write, with its flushes.
class ReplacementCounter {
public:
    ReplacementCounter(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
        // Non-blocking, so that reading an empty queue returns at once and ends the count.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Watches only for files renamed into the folder, so creating or writing a temporary file
        // is not counted.
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
            throw std::runtime_error("inotify is unavailable");
        }
    }
    ~ReplacementCounter() { ::close(fd_); }
    ReplacementCounter(const ReplacementCounter&) = delete;
    ReplacementCounter& operator=(const ReplacementCounter&) = delete;

    // Returns the replacements since the last call and empties the queue, so each call starts from
    // zero.
    int take() {
        int count = 0;
        // The kernel fills the buffer with event structures that are read in place, so it must
        // have their alignment.
        alignas(struct inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return count;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                // The name is padded with null bytes and the comparison stops at the first. An
                // event with length 0 carries no name.
                if (event->len > 0 && name_ == event->name) ++count;
                // Events vary in size: the next one starts after the fixed header and the len
                // bytes of this one's name.
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

private:
    std::string name_;
    int fd_ = -1;
};

TEST_F(SyncEngineLocal, APushedEditSavesItsStateOnceAndAFailedPushKeepsTheCapture) {
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    // Created after the setup, so the state and document written there are not counted.
    ReplacementCounter saves(mac.stateFolder, "dock.json");
    ReplacementCounter documents(documentPath(mac).parent_path(), "dock.json");
    mac.write("dock", dock(2));
    ASSERT_EQ(mac.engine().localChanged("dock").kind(), LocalOutcome::Kind::pushed);
    EXPECT_EQ(saves.take(), 1) << "the capture is saved with the pushed state";
    EXPECT_EQ(documents.take(), 1);

    // A run that ends before any push still keeps its capture.
    mac.write("dock", dock(3));
    mac.transport->failPushes(std::make_exception_ptr(TransportError::io("offline")));
    EXPECT_THROW(mac.engine().localChanged("dock"), TransportError);
    // The earlier take() emptied the queue, so this one save belongs to the failed run.
    EXPECT_EQ(saves.take(), 1);
    EXPECT_EQ(mac.state("dock")->lastLocalHash, payloadHash(dock(3)));
}

// The failed push leaves dock(2) and its change time in the state. Going back to dock(1) matches
// the synced snapshot again, so the run must drop the pending edit and push nothing.
TEST_F(SyncEngineLocal, EditRevertedBeforeTheNextRunIsUnchanged) {
    syncedOn(mac, snapshotBy("MAC-B", dock(1), vv({{"MAC-B", 1}}), mac.clock->now()));
    mac.write("dock", dock(2));
    mac.transport->failPushes(std::make_exception_ptr(TransportError::io("offline")));
    EXPECT_THROW(mac.engine().localChanged("dock"), TransportError);

    mac.write("dock", dock(1));
    EXPECT_EQ(mac.engine().localChanged("dock"), LocalOutcome::unchanged());
    EXPECT_FALSE(mac.state("dock")->lastLocalChangeAt);
    EXPECT_EQ(mac.state("dock")->lastLocalHash, payloadHash(dock(1)));
}

// The capture comes first in a seed. When it throws, no state has been saved and the transport has
// not been called.
TEST_F(SyncEngineLocal, FailedCaptureWritesNothing) {
    mac.module("dock").setBeforeCapture([] { throw ModuleError::malformedPayload("dock", "unreadable"); });
    EXPECT_THROW(mac.engine().seed("dock"), ModuleError);
    EXPECT_FALSE(mac.state("dock"));
    EXPECT_TRUE(mac.transport->calls().empty());
}

}  // namespace
}  // namespace quillmere
