// Two Macs, each with its own home, state folder, conflict archive, clock and
// engine, sharing one cloud folder through the real cloud-drive transport.

#include "SyncCore/Engine/EngineError.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "tests/SyncCore/Engine/SyncEngineTestHelpers.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere {
namespace {

using namespace engine_tests;
using testkit::SimulatedMac;
using testkit::TemporaryDirectory;

// Common ground for the two-Mac tests. The folder paths give `a` and `b` homes of their own but
// the same cloud folder, so what one engine publishes is what the other finds. No watcher runs
// here: a test edits with `write` and then calls `localChanged` or `remoteChanged` itself, which
// makes the order of events on the two Macs explicit.
class BetweenMacs : public ::testing::Test {
protected:
    // Both Macs synced on {A:1}: A seeded 48, B adopted it.
    void seedFromA() {
        // The first publish has to go through `seed`, because `localChanged` on an unseeded item
        // ends in `awaitingSeed`. The assertions stop this helper but not the test that called it,
        // and neither clock is moved, so tests can count their seconds from here.
        a.write("dock", dock(48));
        ASSERT_EQ(a.engine().seed("dock").kind(), LocalOutcome::Kind::pushed);
        ASSERT_EQ(b.engine().remoteChanged("dock").kind(), RemoteOutcome::Kind::applied);
    }

    // Both Macs hold the same published document, and it holds what both applied.
    void expectConverged(const JSONValue& value) {
        // Reading through `a` is enough, as both Macs use one cloud folder.
        const std::optional<Snapshot> document = published(a);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->payload, value);
        EXPECT_EQ(a.read("dock"), value);
        EXPECT_EQ(b.read("dock"), value);
        for (SimulatedMac* mac : {&a, &b}) {
            const std::optional<ItemState> state = mac->state("dock");
            ASSERT_TRUE(state && state->lastSynced) << mac->machine.rawValue;
            // The hash must match exactly but the vector may lag. Say A wrote 10 and recorded
            // {A:2}, and B then republished the same 10 as {A:2, B:1}: A already has that content,
            // so an older vector on its side still counts as converged.
            EXPECT_EQ(state->lastSynced->hash, document->hash) << mac->machine.rawValue;
            EXPECT_TRUE(document->vector.dominatesOrEquals(state->lastSynced->vector)) << mac->machine.rawValue;
            // Nothing is left to publish or take on either side.
            const LocalOutcome again = mac->engine().localChanged("dock");
            // Two answers are accepted because the Macs may have got the value in different ways:
            // one that applied it from the cloud sees it as an echo, while the one that wrote it
            // may simply find nothing changed.
            EXPECT_TRUE(again.kind() == LocalOutcome::Kind::echoSuppressed ||
                        again.kind() == LocalOutcome::Kind::unchanged)
                << mac->machine.rawValue << ": " << again.description();
            // Called after `localChanged`, so this also shows that the local run left the cloud
            // copy as it was for this Mac.
            EXPECT_EQ(mac->engine().remoteChanged("dock"), RemoteOutcome::alreadyInSync()) << mac->machine.rawValue;
        }
        // The document is read again after the four engine calls above. Equality with the first
        // reading means that none of them restamped or rewrote it.
        EXPECT_EQ(*published(a), *document);
    }

    // Must stay above the two Macs. Members are built in declaration order and destroyed in
    // reverse, so the folder exists when their paths are formed and outlives both of them.
    TemporaryDirectory folder;
    SimulatedMac a{"MAC-A", folder / "a", folder / "cloud"};
    SimulatedMac b{"MAC-B", folder / "b", folder / "cloud"};
};

TEST_F(BetweenMacs, SeedPublishesAndTheOtherMacAdoptsWithItsSetupBackedUp) {
    a.write("dock", dock(48));
    b.write("dock", dock(64));

    // An ordinary local run must not publish before the user has seeded the item, even when there
    // is a value to send.
    EXPECT_EQ(a.engine().localChanged("dock"), LocalOutcome::awaitingSeed());
    EXPECT_FALSE(published(a));

    const LocalOutcome seeded = a.engine().seed("dock");
    ASSERT_EQ(seeded.kind(), LocalOutcome::Kind::pushed);
    // The seed counts as A's first edit, hence a counter of 1 and no entry for B.
    EXPECT_EQ(seeded.snapshot()->vector, vv({{"MAC-A", 1}}));
    EXPECT_EQ(*published(a), *seeded.snapshot());

    const RemoteOutcome taken = b.engine().remoteChanged("dock");
    // The outcome carries the very snapshot A published. B takes it as it stands and does not add
    // its own counter to the vector.
    EXPECT_EQ(taken, RemoteOutcome::applied(*seeded.snapshot()));
    EXPECT_EQ(b.read("dock"), dock(48));

    // B's own setup is kept in its archive, and the notice names the file.
    const auto backups = b.archived("dock");
    ASSERT_EQ(backups.size(), 1u);
    const Snapshot backup = Snapshot::JSONCoder{}.decode(testkit::readFile(backups[0]));
    EXPECT_EQ(backup.payload, dock(64));
    // The backup is stamped as an edit of B's own, yet that does not use up the counter: in the
    // next test B's first published edit is again MAC-B 1.
    EXPECT_EQ(backup.vector, vv({{"MAC-B", 1}}));
    // The whole list is compared, so a second notice would fail the test too.
    EXPECT_EQ(messages(b, LogLevel::notice),
              std::vector<std::string>{"First sync of 'dock': adopting remote; local setup backed up to " +
                                       backups[0].string()});

    // The watcher's reaction to the engine's own write is not published back.
    EXPECT_EQ(b.engine().localChanged("dock"), LocalOutcome::echoSuppressed());
    // Zero covers both steps on B: neither adopting the seed nor the echo run after it pushed
    // anything.
    EXPECT_EQ(b.transport->pushCount(), 0u);
    EXPECT_EQ(a.engine().remoteChanged("dock"), RemoteOutcome::alreadyInSync());
}

TEST_F(BetweenMacs, AnEditComesBackToTheFirstMacAndIsNotEchoed) {
    seedFromA();
    // Moves only B's clock, so the `writtenAt` check below can tell the time of the edit from that
    // of the seed.
    b.clock->advance(std::chrono::seconds(30));
    b.write("dock", dock(32));
    const LocalOutcome pushed = b.engine().localChanged("dock");
    ASSERT_EQ(pushed.kind(), LocalOutcome::Kind::pushed);
    // B raises its own counter on top of what it adopted: {A:1} becomes {A:1, B:1}. That descends
    // from A's last synced vector, which is why A applies it below without a conflict.
    EXPECT_EQ(pushed.snapshot()->vector, vv({{"MAC-A", 1}, {"MAC-B", 1}}));
    EXPECT_EQ(pushed.snapshot()->writtenAt, b.clock->now());
    EXPECT_EQ(pushed.snapshot()->writtenBy, b.machine);

    EXPECT_EQ(a.engine().remoteChanged("dock"), RemoteOutcome::applied(*pushed.snapshot()));
    EXPECT_EQ(a.read("dock"), dock(32));
    // The value A has just applied differs from its own seed of 48, so without the echo check this
    // run would look like a fresh edit and be sent back.
    EXPECT_EQ(a.engine().localChanged("dock"), LocalOutcome::echoSuppressed());
    EXPECT_EQ(a.transport->pushCount(), 1u);  // the seed only
    expectConverged(dock(32));
}

// Both Macs edit the same area before either has seen the other's edit; the
// later edit wins on both, and the Mac that found the collision keeps the
// loser in its archive.
struct ConcurrentCase {
    const char* name;
    // Both seconds are offsets from the time just after seeding. They set the clocks only: the
    // calls run in the same order in each case, A first and then B.
    int aEditSecond;     // when A edits (A publishes first)
    int bEditSecond;     // when B edits (B only then finds A's copy)
    bool bFindsOnRemote; // B meets A's copy through a remote change, not its own local run
    // The payload numbers expected to win and lose. A's edit is 10 and B's is 20, so the pair also
    // says which Mac should prevail.
    std::int64_t winner;
    std::int64_t loser;
};

// Failures and test listings name the case instead of dumping its bytes.
void PrintTo(const ConcurrentCase& c, std::ostream* out) { *out << c.name; }

class ConcurrentEdits : public BetweenMacs, public ::testing::WithParamInterface<ConcurrentCase> {};

TEST_P(ConcurrentEdits, SettleOnTheLaterEditOnBothMacs) {
    const ConcurrentCase& c = GetParam();
    seedFromA();
    // One start time serves both clocks, which makes the two edit times directly comparable.
    const Date start = a.clock->now();

    a.clock->set(start + std::chrono::seconds(c.aEditSecond));
    a.write("dock", dock(10));
    ASSERT_EQ(a.engine().localChanged("dock").kind(), LocalOutcome::Kind::pushed);

    // In the "later remote" cases this is earlier than A's edit time, 3 against 5, although B runs
    // second. The edit time has to decide, not the order in which the copies were published.
    b.clock->set(start + std::chrono::seconds(c.bEditSecond));
    b.write("dock", dock(20));
    // The lambda gets the conflict from whichever entry point the case names. It returns a value,
    // and fatal assertions work only in functions returning void, so the kind is checked with
    // EXPECT.
    Conflict conflict = [&] {
        if (c.bFindsOnRemote) {
            const RemoteOutcome outcome = b.engine().remoteChanged("dock");
            EXPECT_EQ(outcome.kind(), RemoteOutcome::Kind::conflict);
            return *outcome.recordedConflict();
        }
        const LocalOutcome outcome = b.engine().localChanged("dock");
        EXPECT_EQ(outcome.kind(), LocalOutcome::Kind::conflict);
        return *outcome.recordedConflict();
    }();
    // Local and remote are as B sees them, since B is the one that found the collision.
    EXPECT_EQ(conflict.local.payload, dock(20));
    EXPECT_EQ(conflict.remote.payload, dock(10));
    EXPECT_EQ(conflict.autoResolution, c.winner == 20 ? Conflict::Side::local : Conflict::Side::remote);

    // The loser is archived on B under the conflict's identifier.
    const auto archived = b.archived("dock");
    // Two files also means that the winner was not archived.
    ASSERT_EQ(archived.size(), 2u);  // the first-sync backup and the loser
    const auto loserFile = std::find_if(archived.begin(), archived.end(), [&](const std::filesystem::path& p) {
        return p.filename().string().find(conflict.id.uuidString()) != std::string::npos;
    });
    ASSERT_NE(loserFile, archived.end());
    EXPECT_EQ(Snapshot::JSONCoder{}.decode(testkit::readFile(*loserFile)).payload, dock(c.loser));

    // A takes whatever B settled on.
    const RemoteOutcome onA = a.engine().remoteChanged("dock");
    // Both outcomes are allowed because the cases differ. When B's 20 won, A has a new value to
    // take; when A's own 10 won, B republished what A already holds.
    EXPECT_TRUE(onA.kind() == RemoteOutcome::Kind::applied || onA.kind() == RemoteOutcome::Kind::alreadyInSync)
        << onA.description();
    expectConverged(dock(c.winner));
    // B settles the conflict and publishes the result whichever side won, so it is the writer even
    // when the payload is A's.
    EXPECT_EQ(published(a)->writtenBy, b.machine);
    // The vector does not depend on the winner. A counted the seed and its edit, B counted one
    // edit, and the published copy joins {A:2} with {A:1, B:1}. It therefore descends from both
    // edits and A does not see a new conflict.
    EXPECT_EQ(published(a)->vector, vv({{"MAC-A", 2}, {"MAC-B", 1}}));
    // Automatic settlement leaves the record open on B until someone calls `resolve`.
    EXPECT_TRUE(b.state("dock")->conflict.has_value());
}

// Read a row as A's second, B's second, entry point, winner, loser. In the first, A edits at 3 and
// B at 5, so B's 20 wins and A's 10 is archived; the second swaps the times and the result with
// them.
INSTANTIATE_TEST_SUITE_P(
    LastWriterWins, ConcurrentEdits,
    ::testing::Values(ConcurrentCase{"LaterLocalEditWins", 3, 5, false, 20, 10},
                      ConcurrentCase{"LaterRemoteEditWins", 5, 3, false, 10, 20},
                      ConcurrentCase{"LaterLocalEditWinsOnRemoteChange", 3, 5, true, 20, 10},
                      ConcurrentCase{"LaterRemoteEditWinsOnRemoteChange", 5, 3, true, 10, 20},
                      // The same instant: the writer whose identifier sorts higher (MAC-B) wins.
                      ConcurrentCase{"SameInstantHigherWriterWins", 4, 4, false, 20, 10}),
    [](const ::testing::TestParamInfo<ConcurrentCase>& info) { return std::string(info.param.name); });

TEST_F(BetweenMacs, ResolveKeepingTheAutomaticChoiceOnlyClearsTheRecord) {
    seedFromA();
    a.clock->advance(std::chrono::seconds(3));
    a.write("dock", dock(10));
    a.engine().localChanged("dock");
    // Five seconds against A's three makes B's edit the later one, so the automatic choice is
    // local.
    b.clock->advance(std::chrono::seconds(5));
    b.write("dock", dock(20));
    ASSERT_EQ(b.engine().localChanged("dock").kind(), LocalOutcome::Kind::conflict);

    const auto archivedBefore = b.archived("dock");
    const std::size_t pushesBefore = b.transport->pushCount();
    // This side is already live and published, so the archive, the push count and the live value
    // must all stay as they are.
    b.engine().resolve("dock", Conflict::Side::local);
    EXPECT_FALSE(b.state("dock")->conflict);
    EXPECT_EQ(b.archived("dock"), archivedBefore);
    EXPECT_EQ(b.transport->pushCount(), pushesBefore);
    EXPECT_EQ(b.read("dock"), dock(20));

    // The first call removed the record, so a second one fails, even when it asks for the other
    // side.
    testkit::expectThrows<EngineError>([&] {
        b.engine().resolve("dock", Conflict::Side::remote);
    }, "Item 'dock' has no open conflict to resolve");
}

TEST_F(BetweenMacs, ResolveKeepingTheLosingSideAppliesAndPublishesItOverEverything) {
    seedFromA();
    a.clock->advance(std::chrono::seconds(3));
    a.write("dock", dock(10));
    a.engine().localChanged("dock");
    b.clock->advance(std::chrono::seconds(5));
    b.write("dock", dock(20));
    const LocalOutcome outcome = b.engine().localChanged("dock");
    ASSERT_EQ(outcome.kind(), LocalOutcome::Kind::conflict);
    const Conflict conflict = *outcome.recordedConflict();
    // The rest of the test rests on this: with local chosen automatically, asking for remote below
    // is what brings the loser back.
    ASSERT_EQ(conflict.autoResolution, Conflict::Side::local);
    ASSERT_EQ(a.engine().remoteChanged("dock").kind(), RemoteOutcome::Kind::applied);
    ASSERT_EQ(a.read("dock"), dock(20));

    // Meanwhile A published again, so the resolution must dominate that too.
    a.clock->advance(std::chrono::seconds(60));
    a.write("dock", dock(30));
    ASSERT_EQ(a.engine().localChanged("dock").kind(), LocalOutcome::Kind::pushed);
    // B gets no `remoteChanged` for this copy, so `resolve` has to look at the published document
    // itself instead of relying on what B last synced.
    const Snapshot aheadOfB = *published(a);

    b.clock->advance(std::chrono::seconds(60));
    b.engine().resolve("dock", Conflict::Side::remote);
    EXPECT_EQ(b.read("dock"), dock(10));
    const Snapshot resolved = *published(b);
    EXPECT_EQ(resolved.payload, dock(10));
    // The resolved copy keeps the time of the edit it restores, although B's clock has moved on by
    // a minute. Only the writer changes to the Mac that resolved.
    EXPECT_EQ(resolved.writtenAt, conflict.remote.writtenAt);
    EXPECT_EQ(resolved.writtenBy, b.machine);
    // Being after all three vectors is what makes the choice final: a Mac holding any of these
    // copies sees the resolution as a descendant and applies it. A's copy includes a third edit by
    // A, so joining the two recorded sides alone would fall short.
    EXPECT_EQ(resolved.vector.compare(aheadOfB.vector), VersionVector::Ordering::after);
    EXPECT_EQ(resolved.vector.compare(conflict.local.vector), VersionVector::Ordering::after);
    EXPECT_EQ(resolved.vector.compare(conflict.remote.vector), VersionVector::Ordering::after);
    const ItemState state = *b.state("dock");
    EXPECT_FALSE(state.conflict);
    EXPECT_EQ(state.lastSynced, resolved);
    // Only the last notice is checked, because the first sync has already logged one.
    EXPECT_EQ(messages(b, LogLevel::notice).back(), "Conflict on 'dock' resolved by user: kept remote");

    // Both sides of the conflict are in B's archive under its identifier, and
    // so is A's later edit that the resolution published over.
    std::vector<JSONValue> underConflict;
    for (const auto& file : b.archived("dock")) {
        if (file.filename().string().find(conflict.id.uuidString()) != std::string::npos) {
            underConflict.push_back(Snapshot::JSONCoder{}.decode(testkit::readFile(file)).payload);
        }
    }
    // The 10 was archived when the conflict was found. Resolving adds the 20 it replaces on B and
    // the 30 it replaces in the cloud, so no value is lost. The first-sync backup has no conflict
    // identifier and is filtered out, and the order of the files does not matter.
    EXPECT_THAT(underConflict, ::testing::UnorderedElementsAre(dock(10), dock(20), dock(30)));

    EXPECT_EQ(a.engine().remoteChanged("dock").kind(), RemoteOutcome::Kind::applied);
    expectConverged(dock(10));
}

TEST_F(BetweenMacs, FollowerNeverPublishesAndTakesTheSourcesCopy) {
    // The same options go to both Macs, but the pin names A, so A acts as the source and B as the
    // follower.
    const auto pinnedToA = SimulatedMac::Options::of({"dock"}, {}, {{"dock", a.machine}});
    // The engines are rebuilt before seeding, so the seed and its adoption already run under the
    // pin.
    a.rebuildEngine(pinnedToA);
    b.rebuildEngine(pinnedToA);
    seedFromA();

    b.clock->advance(std::chrono::seconds(10));
    b.write("dock", dock(99));
    // Counts all recorded transport calls, not just pushes, to show that the refusal comes before
    // the cloud is touched.
    const std::size_t callsBefore = b.transport->calls().size();
    EXPECT_EQ(b.engine().localChanged("dock"), LocalOutcome::pinnedReadOnly());
    EXPECT_EQ(b.transport->calls().size(), callsBefore);  // nothing pulled or pushed
    // An explicit seed by the user does not get round the pin either.
    EXPECT_EQ(b.engine().seed("dock"), LocalOutcome::pinnedReadOnly());
    EXPECT_EQ(published(a)->payload, dock(48));

    a.clock->advance(std::chrono::seconds(20));
    a.write("dock", dock(12));
    ASSERT_EQ(a.engine().localChanged("dock").kind(), LocalOutcome::Kind::pushed);
    // B's own edit is overwritten without a conflict: it follows A.
    EXPECT_EQ(b.engine().remoteChanged("dock").kind(), RemoteOutcome::Kind::applied);
    EXPECT_EQ(b.read("dock"), dock(12));
    // Without the pin, B's unpublished 99 and A's new 12 would be concurrent edits and end in a
    // conflict.
    EXPECT_FALSE(b.state("dock")->conflict);
    EXPECT_EQ(b.transport->pushCount(), 0u);
}

TEST_F(BetweenMacs, PinnedSourceIgnoresOtherCopiesAndPublishesOverThem) {
    // Only A knows of the pin. B keeps its default engine and goes on publishing as an equal.
    a.rebuildEngine(SimulatedMac::Options::of({"dock"}, {}, {{"dock", a.machine}}));
    seedFromA();

    // B, not knowing of the pin, publishes its edit.
    b.clock->advance(std::chrono::seconds(10));
    b.write("dock", dock(77));
    ASSERT_EQ(b.engine().localChanged("dock").kind(), LocalOutcome::Kind::pushed);

    EXPECT_EQ(a.engine().remoteChanged("dock"), RemoteOutcome::ignoredPinnedSource());
    EXPECT_EQ(a.read("dock"), dock(48));
    // Seeding does not apply anything on A, so zero shows that B's copy never reached the module.
    EXPECT_EQ(a.module("dock").applyCount(), 0u);

    a.clock->advance(std::chrono::seconds(20));
    a.write("dock", dock(50));
    const LocalOutcome pushed = a.engine().localChanged("dock");
    ASSERT_EQ(pushed.kind(), LocalOutcome::Kind::pushed);
    // A ignored B's value but still joins its counter: {A:1, B:1} with A raised to 2. With {A:2}
    // alone the copy would be concurrent with B's edit, and B would report a conflict instead of
    // applying it.
    EXPECT_EQ(pushed.snapshot()->vector, vv({{"MAC-A", 2}, {"MAC-B", 1}}));
    EXPECT_EQ(b.engine().remoteChanged("dock").kind(), RemoteOutcome::Kind::applied);
    expectConverged(dock(50));
}

TEST_F(BetweenMacs, AnOlderDocumentPutBackIsStaleAndPublishedOver) {
    seedFromA();
    // Kept as raw text, so the exact old file can be put back later.
    const std::string firstDocument = testkit::readFile(documentPath(a));
    a.clock->advance(std::chrono::seconds(10));
    a.write("dock", dock(60));
    ASSERT_EQ(a.engine().localChanged("dock").kind(), LocalOutcome::Kind::pushed);
    ASSERT_EQ(b.engine().remoteChanged("dock").kind(), RemoteOutcome::Kind::applied);
    const std::string currentDocument = testkit::readFile(documentPath(a));

    // Something (a restored backup, a lagging copy) puts the first version back.
    testkit::writeFile(documentPath(a), firstDocument);
    // B last synced {A:2} and the file is back at {A:1}, which B's history already contains. B
    // therefore does not apply it.
    EXPECT_EQ(b.engine().remoteChanged("dock"), RemoteOutcome::stale());
    // Equal byte for byte: B publishes its last synced snapshot again as it was, with no new time,
    // writer or counter.
    EXPECT_EQ(testkit::readFile(documentPath(a)), currentDocument);
    EXPECT_EQ(b.read("dock"), dock(60));
    EXPECT_EQ(a.engine().remoteChanged("dock"), RemoteOutcome::alreadyInSync());
    expectConverged(dock(60));
}

TEST_F(BetweenMacs, FailedRecaptureAfterApplySavesTheStateThenFails) {
    seedFromA();
    a.clock->advance(std::chrono::seconds(10));
    a.write("dock", dock(60));
    const Snapshot v2 = *a.engine().localChanged("dock").snapshot();

    bool failNext = false;
    // Applying arms the flag and the next capture uses it up. Captures before the apply succeed,
    // the one right after it fails, and later ones work again, which the final check needs.
    b.module("dock").setBeforeApply([&](const Snapshot&) { failNext = true; });
    b.module("dock").setBeforeCapture([&] {
        if (std::exchange(failNext, false)) throw ModuleError::malformedPayload("dock", "unreadable");
    });
    testkit::expectThrows<ModuleError>([&] {
        b.engine().remoteChanged("dock");
    }, [&](const ModuleError& error) {
        EXPECT_EQ(error, ModuleError::malformedPayload("dock", "unreadable"));
    });
    // The failure comes after the apply, so the new value is already live when the error reaches
    // the caller.
    EXPECT_EQ(b.read("dock"), dock(60));
    const ItemState state = *b.state("dock");
    // With no captured value to hash, the remote hash stands in for it. Had the state not been
    // saved, the next local run would take the applied 60 for an edit made on B.
    EXPECT_EQ(state.appliedHash, v2.hash);
    EXPECT_EQ(state.lastLocalHash, v2.hash);
    EXPECT_EQ(state.lastSynced, v2);
    EXPECT_EQ(messages(b, LogLevel::error),
              std::vector<std::string>{"Re-capture of 'dock' after apply failed: Malformed payload for item 'dock': "
                                       "unreadable; recording the remote hash"});
    // The applied value is recognised when the watcher reacts to it.
    EXPECT_EQ(b.engine().localChanged("dock"), LocalOutcome::echoSuppressed());
}

TEST_F(BetweenMacs, CorruptDocumentIsReportedRemotelyAndReplacedByTheNextPush) {
    seedFromA();
    // Well-formed JSON that is not a snapshot, so decoding fails rather than the read.
    testkit::writeFile(documentPath(a), "{\"not\":\"a snapshot\"}");

    // Both Macs get the error, and the file stays corrupt after A's attempt as well as B's.
    for (SimulatedMac* mac : {&a, &b}) {
        testkit::expectThrows<TransportError>([&] {
            mac->engine().remoteChanged("dock");
        }, [&](const TransportError& error) {
            EXPECT_EQ(error, TransportError::corrupt("dock"));
        });
    }

    b.clock->advance(std::chrono::seconds(5));
    b.write("dock", dock(70));
    const LocalOutcome pushed = b.engine().localChanged("dock");
    ASSERT_EQ(pushed.kind(), LocalOutcome::Kind::pushed);
    // The corrupt file has no usable vector, so B builds on its last synced {A:1} and adds its own
    // edit. A still recognises the result as a descendant and applies it.
    EXPECT_EQ(pushed.snapshot()->vector, vv({{"MAC-A", 1}, {"MAC-B", 1}}));
    // Just one warning, from the local run: the failed `remoteChanged` above threw its error
    // without logging a warning.
    EXPECT_EQ(messages(b, LogLevel::warning),
              std::vector<std::string>{"Published copy of 'dock' failed verification; treating it as unpublished: "
                                       "Transport document for item 'dock' is corrupt"});
    EXPECT_EQ(a.engine().remoteChanged("dock").kind(), RemoteOutcome::Kind::applied);
    expectConverged(dock(70));
}

}  // namespace
}  // namespace quillmere
