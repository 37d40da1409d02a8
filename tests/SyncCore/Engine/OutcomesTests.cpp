/*
 * Pins down the value types around the sync engine, built by hand without running an engine. Local
 * and remote outcomes compare by case and payload and print as fixed text. An ItemSyncResult joins
 * the two halves of one item's sync, each an outcome or an exception, and picks the error to
 * report. ItemStatus is checked for equality, and EngineConfig for its JSON form and for the
 * documents it refuses.
 */
#include "SyncCore/Engine/EngineConfig.hpp"
#include "Platform/PersistenceError.hpp"
#include "SyncCore/Engine/EngineError.hpp"
#include "SyncCore/Engine/ItemStatus.hpp"
#include "SyncCore/Engine/ItemSyncResult.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "tests/SyncCore/Engine/TwoMacs.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::A;
using testkit::B;
using testkit::at;

// The printing test spells these values out, so change both together. One increment from empty
// gives the vector {A:1}, and the .250 shows that milliseconds are printed.
Snapshot sample() {
    return Snapshot::make("dock", JSONValue::object({{"autohide", true}}), VersionVector::empty().incremented(A),
                          at("2026-03-01T08:15:30.250Z"), A);
}

// An exception_ptr can be read only by rethrowing it. `error` must not be null, and an exception
// that isn't an Error passes through and fails the test.
std::string descriptionOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.description();
    }
}

TEST(OutcomeTest, EqualOnlyWithTheSameCaseAndPayload) {
    const Snapshot s = sample();
    EXPECT_EQ(LocalOutcome::pushed(s), LocalOutcome::pushed(s));
    EXPECT_NE(LocalOutcome::pushed(s), LocalOutcome::adoptedRemote(s));
    // Each round starts again from `s` and changes one field, so each inequality rests on that
    // field alone: the time, then the writer, then the vector, {A:2} against {A:1}.
    Snapshot t = s;
    t.writtenAt += std::chrono::milliseconds{1};
    EXPECT_NE(LocalOutcome::pushed(s), LocalOutcome::pushed(t));
    t = s;
    t.writtenBy = B;
    EXPECT_NE(LocalOutcome::pushed(s), LocalOutcome::pushed(t));
    t = s;
    t.vector = t.vector.incremented(A);
    EXPECT_NE(LocalOutcome::pushed(s), LocalOutcome::pushed(t));
    EXPECT_EQ(LocalOutcome::unchanged(), LocalOutcome::unchanged());
    EXPECT_NE(LocalOutcome::unchanged(), LocalOutcome::alreadyInSync());
    EXPECT_EQ(RemoteOutcome::applied(s), RemoteOutcome::applied(s));
    // `t` still differs from `s` only by its vector here.
    EXPECT_NE(RemoteOutcome::applied(s), RemoteOutcome::applied(t));
    EXPECT_NE(RemoteOutcome::stale(), RemoteOutcome::noRemote());
}

TEST(OutcomeTest, PrintsTheCaseNameAndThePayloadFields) {
    const struct {
        std::string text;
        const char* expected;
    } plain[] = {
        {LocalOutcome::disabled().description(), "disabled"},
        {LocalOutcome::echoSuppressed().description(), "echoSuppressed"},
        {LocalOutcome::unchanged().description(), "unchanged"},
        {LocalOutcome::pinnedReadOnly().description(), "pinnedReadOnly"},
        {LocalOutcome::awaitingSeed().description(), "awaitingSeed"},
        {LocalOutcome::alreadyInSync().description(), "alreadyInSync"},
        {RemoteOutcome::disabled().description(), "disabled"},
        {RemoteOutcome::noRemote().description(), "noRemote"},
        {RemoteOutcome::alreadyInSync().description(), "alreadyInSync"},
        {RemoteOutcome::stale().description(), "stale"},
        {RemoteOutcome::ignoredPinnedSource().description(), "ignoredPinnedSource"},
    };
    for (const auto& c : plain) EXPECT_EQ(c.text, c.expected);

    const Snapshot s = sample();
    // The hash is taken from the snapshot, not written out, so this text fixes the layout without
    // fixing how hashes are computed.
    const std::string snapshotText = "Snapshot(item: dock, payload: {\"autohide\":true}, hash: " + s.hash +
                                     ", vector: {\"" + A.rawValue + "\":1}, writtenAt: 2026-03-01T08:15:30.250Z, "
                                     "writtenBy: " + A.rawValue + ")";
    EXPECT_EQ(LocalOutcome::pushed(s).description(), "pushed(" + snapshotText + ")");
    EXPECT_EQ(LocalOutcome::adoptedRemote(s).description(), "adoptedRemote(" + snapshotText + ")");
    EXPECT_EQ(RemoteOutcome::applied(s).description(), "applied(" + snapshotText + ")");

    const Conflict conflict{*UUID::parse("0a1b2c3d-4e5f-4789-abcd-ef0123456789"), "dock", s, s,
                            at("2026-03-01T08:16:00.000Z"), Conflict::Side::remote, false};
    // One snapshot serves as both sides, so its text appears twice. The id was parsed from lower
    // case and prints in upper case.
    EXPECT_EQ(RemoteOutcome::conflict(conflict).description(),
              "conflict(Conflict(id: 0A1B2C3D-4E5F-4789-ABCD-EF0123456789, item: dock, local: " + snapshotText +
                  ", remote: " + snapshotText +
                  ", detectedAt: 2026-03-01T08:16:00.000Z, autoResolution: remote, resolvedByUser: false))");
    EXPECT_EQ(LocalOutcome::conflict(conflict).recordedConflict()->id, conflict.id);
}

TEST(ItemSyncResultTest, ReportsTheRemoteErrorBeforeTheLocalOne) {
    const auto remoteError = std::make_exception_ptr(EngineError::moduleNotFound("dock"));
    const auto localError = std::make_exception_ptr(PersistenceError::corruptFile("/s/dock.json"));
    const Snapshot s = sample();

    // The first slot takes a RemoteOutcome or an exception, the second a LocalOutcome, an
    // exception, or nullopt when there was no local run. A failed half has no outcome to read.
    const ItemSyncResult remoteFailed{remoteError, std::nullopt};
    EXPECT_FALSE(remoteFailed.remoteOutcome());
    EXPECT_FALSE(remoteFailed.localOutcome());
    EXPECT_EQ(descriptionOf(remoteFailed.error()), "No module is registered for enabled item 'dock'");

    // Not produced by the engine, but a local error must never hide the remote one.
    const ItemSyncResult bothFailed{remoteError, localError};
    // Compares the pointers, so it must be the very same exception object, not one with equal
    // text.
    EXPECT_EQ(bothFailed.error(), remoteError);

    // A local failure doesn't take back the remote half: its outcome stays readable beside the
    // error.
    const ItemSyncResult localFailed{RemoteOutcome::applied(s), localError};
    EXPECT_EQ(localFailed.remoteOutcome(), RemoteOutcome::applied(s));
    EXPECT_FALSE(localFailed.localOutcome());
    EXPECT_EQ(descriptionOf(localFailed.error()), "Persisted file at /s/dock.json is corrupt");

    const ItemSyncResult fine{RemoteOutcome::stale(), LocalOutcome::pushed(s)};
    EXPECT_EQ(fine.error(), nullptr);
    EXPECT_EQ(fine.localOutcome(), LocalOutcome::pushed(s));

    // A missing local half is neither an outcome nor an error, so callers can't take a null error
    // as proof that it ran.
    const ItemSyncResult noLocalRun{RemoteOutcome::noRemote(), std::nullopt};
    EXPECT_EQ(noLocalRun.error(), nullptr);
    EXPECT_FALSE(noLocalRun.localOutcome());
}

TEST(ItemStatusTest, EqualWhenEveryFieldIsEqual) {
    const ItemStatus status{"dock", true, A, at("2026-03-01T08:15:30.250Z"), false, "abc"};
    EXPECT_EQ(status, (ItemStatus{"dock", true, A, at("2026-03-01T08:15:30.250Z"), false, "abc"}));
    ItemStatus other = status;
    other.pinnedSource.reset();
    EXPECT_NE(status, other);
    // Reset from `status` first, so that the missing pin can't be what makes the next comparison
    // unequal.
    other = status;
    other.hasConflict = true;
    EXPECT_NE(status, other);
}

TEST(EngineConfigTest, EncodesAndDecodesBothKeys) {
    // Given out of order on purpose: the encoded list comes out sorted, with dock before
    // wallpaper.
    const EngineConfig config{{"wallpaper", "dock"}, {{"dock", MachineID("abc")}}};
    const JSONValue document = config.jsonValue();
    EXPECT_EQ(CanonicalJSON::encode(document), R"({"enabledItems":["dock","wallpaper"],"pins":{"dock":"abc"}})");
    EXPECT_EQ(EngineConfig::fromJSON(document), config);
    EXPECT_EQ(EngineConfig::fromJSON(CanonicalJSON::decode(R"({"enabledItems":[],"pins":{}})")), EngineConfig{});
    // Lenient cases: a repeated item collapses into one, and the unknown key "x" is ignored.
    EXPECT_EQ(EngineConfig::fromJSON(CanonicalJSON::decode(R"({"enabledItems":["a","a"],"pins":{},"x":1})")),
              (EngineConfig{{"a"}, {}}));

    // These are well-formed JSON, so what is refused is the shape: a missing key, a wrong
    // container, a number where text belongs, or an array in place of the whole object.
    for (const char* bad : {R"({"enabledItems":[]})", R"({"pins":{}})", R"({"enabledItems":{},"pins":{}})",
                            R"({"enabledItems":[1],"pins":{}})", R"({"enabledItems":[],"pins":{"dock":1}})",
                            R"({"enabledItems":[],"pins":[]})", R"([])"}) {
        EXPECT_THROW((void)EngineConfig::fromJSON(CanonicalJSON::decode(bad)), PersistenceError) << bad;
    }
}

}  // namespace
}  // namespace quillmere
