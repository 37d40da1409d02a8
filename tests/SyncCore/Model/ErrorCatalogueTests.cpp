/*
 * Pins the text, equality and payloads of the error types that the sync code throws, and checks
 * how a caught exception is turned into words or a system error number. Errors are built by named
 * factory functions, and description() derives the text from the case and its payload. The helpers
 * describe() and systemErrorNumber() take a std::exception_ptr, so they also have to cope with
 * foreign exceptions, thrown values that are no exception, and null. The tests share no state and
 * can run in any order. A change to an error's wording has to be made here as well, since texts
 * are compared in full.
 */
#include "SyncCore/Engine/EngineError.hpp"
#include "Platform/ErrorText.hpp"
#include "Platform/PersistenceError.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Preferences/PreferencesError.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "SyncCore/Transports/TransportError.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <ios>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillmere {
namespace {

// Each row builds an error, takes its description at once and sets it beside the exact text. The
// commandFailed rows fix how a command's output is trimmed: "  bad value\n" leaves "bad value"
// after the colon, while " \n\t\n" leaves nothing, so the colon goes too. Trimming covers Unicode
// space as well as ASCII: the row ending in "oops" has U+2003 before the word and U+0085 after it,
// and both are dropped.
TEST(ErrorCatalogueTest, EveryDescriptionMatchesItsText) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        // An owned string, because the error in each row is a temporary that is gone once the row
        // is built.
        std::string actual;
        // A plain literal is enough here: comparing it with a std::string goes by content, not by
        // address.
        const char* expected;
    } cases[] = {
        {SnapshotError::nonFiniteNumber(inf).description(), "JSONValue cannot represent a non-finite number: inf"},
        {SnapshotError::nonFiniteNumber(-inf).description(), "JSONValue cannot represent a non-finite number: -inf"},
        {SnapshotError::nonFiniteNumber(std::nan("")).description(), "JSONValue cannot represent a non-finite number: nan"},
        {SnapshotError::malformedJSON("Unterminated string").description(), "Malformed JSON: Unterminated string"},
        {SnapshotError::malformedSnapshot("Missing 'payload'").description(), "Malformed Snapshot document: Missing 'payload'"},
        {SnapshotError::hashMismatch("aa", "bb").description(), "Snapshot hash mismatch: expected aa, computed bb"},
        {SnapshotError::invalidItemName("Dock").description(),
         "Invalid item name 'Dock': must match ^[a-z0-9][a-z0-9._-]{0,63}$"},
        {PersistenceError::malformedItemState("m").description(), "Malformed ItemState document: m"},
        {PersistenceError::malformedConflict("m").description(), "Malformed Conflict document: m"},
        {PersistenceError::malformedConfig("m").description(), "Malformed config.json: m"},
        {PersistenceError::corruptFile("/s/machine.json").description(), "Persisted file at /s/machine.json is corrupt"},
        {PersistenceError::io("/s/x", "No such file").description(), "I/O error at /s/x: No such file"},
        {TransportError::notFound("dock").description(), "Transport has no snapshot for item 'dock'"},
        {TransportError::corrupt("dock").description(), "Transport document for item 'dock' is corrupt"},
        {TransportError::downloadTimedOut("dock").description(), "Timed out waiting for item 'dock' to download"},
        {TransportError::io("boom").description(), "Transport I/O error: boom"},
        {EngineError::moduleNotFound("dock").description(), "No module is registered for enabled item 'dock'"},
        {EngineError::noConflict("dock").description(), "Item 'dock' has no open conflict to resolve"},
        {EngineError::itemMismatch("dock", "finder").description(), "Pulled snapshot for 'finder' while asking for 'dock'"},
        {PreferencesError::fixtureUnreadable("/f.plist").description(), "Could not read preferences fixture at /f.plist"},
        {PreferencesError::notADictionary("/f.plist").description(), "Property list from /f.plist is not a dictionary"},
        {PreferencesError::unsupportedValue("com.apple.dock", "tile").description(),
         "Value for 'tile' in domain 'com.apple.dock' is not a property-list type"},
        {PreferencesError::synchronizeFailed("com.apple.dock").description(),
         "Failed to synchronise preferences domain 'com.apple.dock'"},
        {ModuleError::malformedPayload("finder", "bad").description(), "Malformed payload for item 'finder': bad"},
        {ModuleError::corruptState("/s/modules/dock.json").description(),
         "Module state file at /s/modules/dock.json is corrupt; delete it to reset"},
        {ModuleError::stateIO("/s/m", "denied").description(), "Could not read or write module state at /s/m: denied"},
        {ModuleError::unsupportedPlatform().description(), "The default sync modules require macOS"},
        {SetupError::commandLaunchFailed("/usr/bin/pmset", "No such file").description(),
         "couldn't run /usr/bin/pmset: No such file"},
        {SetupError::commandFailed("pmset", 1, "  bad value\n").description(), "pmset exited with status 1: bad value"},
        {SetupError::commandFailed("pmset", 1, " \n\t\n").description(), "pmset exited with status 1"},
        {SetupError::commandFailed("pmset", -2, "").description(), "pmset exited with status -2"},
        {SetupError::commandFailed("x", 3, "\xE2\x80\x83oops\xC2\x85").description(), "x exited with status 3: oops"},
        {SetupError::unsafeBrewfileEntry("tap \"x\"; rm").description(),
         "'tap \"x\"; rm' isn't a plain Homebrew install line, so it was not installed"},
        {SetupError::appAlreadyInstalled("/Applications/A.app").description(), "/Applications/A.app is already installed"},
        {SetupError::appNotOffered("A").description(), "the other Mac doesn't offer 'A'"},
        {SetupError::appVerificationFailed("bad sig").description(), "the copied app failed verification: bad sig"},
        {SetupError::appStoreListingNotFound("com.x").description(), "no App Store listing found for com.x"},
        {SetupError::peerUnreachable("mac.local", "timed out").description(), "can't reach mac.local: timed out"},
        {SetupError::peerRejected(403, "not paired").description(), "the other Mac refused the request (403): not paired"},
        {SetupError::peerProtocol("bad body").description(), "unexpected reply from the other Mac: bad body"},
        {SetupError::unknownPeer("Studio").description(), "no paired Mac called 'Studio'"},
        {SetupError::settingsMalformed("dock", "bad").description(), "dock settings couldn't be compared: bad"},
        {SetupError::io("/tmp/x", "denied").description(), "/tmp/x: denied"},
        {SetupError::homebrewMissing().description(), "Homebrew isn't installed on this Mac"},
        {SetupError::pairingCodeInvalid().description(), "the pairing code is wrong or has expired"},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run shows each text
    // that has drifted. The rows carry no name; the two printed strings tell which one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

// Two errors are equal when both the case and the payload match. The unequal pairs are written as
// EXPECT_FALSE(a == b), which puts operator== itself to the test and not some separate !=.
TEST(ErrorCatalogueTest, EqualityIsCaseAndPayload) {
    EXPECT_EQ(EngineError::itemMismatch("dock", "finder"), EngineError::itemMismatch("dock", "finder"));
    // The same two names in swapped roles: which item was asked for and which one came back is
    // part of the value.
    EXPECT_FALSE(EngineError::itemMismatch("dock", "finder") == EngineError::itemMismatch("finder", "dock"));
    // Neither case takes an argument, so only the case itself can tell these two apart.
    EXPECT_FALSE(SetupError::homebrewMissing() == SetupError::pairingCodeInvalid());
    // The payload is compared as a double, and NaN is unequal to itself. Such an error therefore
    // never equals another one built the same way, and a test for it has to look at the case or
    // the text instead. Infinity, below, compares normally.
    EXPECT_FALSE(SnapshotError::nonFiniteNumber(std::nan("")) == SnapshotError::nonFiniteNumber(std::nan("")));
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(SnapshotError::nonFiniteNumber(inf), SnapshotError::nonFiniteNumber(inf));
    // One differing field is enough: name and output agree, and only the exit status, 1 against 2,
    // differs.
    EXPECT_FALSE(SetupError::commandFailed("a", 1, "x") == SetupError::commandFailed("a", 2, "x"));
    // Both hold the path "a", so a comparison that looked at the path alone would wrongly call
    // them equal.
    EXPECT_FALSE(PersistenceError::corruptFile("a") == PersistenceError::io("a", ""));
}

// Callers can catch const Error& without knowing which part failed. If TransportError stopped
// deriving from Error, the handler would not match and the exception would leave the test body,
// which GoogleTest reports as a failure. what() must give the same words as description(), so that
// code knowing only std::exception shows the full text.
TEST(ErrorCatalogueTest, ErrorsAreThrownAndCaughtThroughTheCommonBase) {
    try {
        throw TransportError::corrupt("dock");
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Transport document for item 'dock' is corrupt");
    }
}

// The accessors can be called whatever the case is, so callers need not check kind() first. This
// test fixes what they answer for a case that has the field and for one that lacks it.
TEST(ErrorCatalogueTest, EngineErrorPayloadsKeepTheirOwnFields) {
    const EngineError missing = EngineError::moduleNotFound("dock");
    EXPECT_EQ(missing.kind(), EngineError::Case::moduleNotFound);
    EXPECT_EQ(missing.item(), "dock");
    EXPECT_EQ(missing.expected(), "") << "a missing module expects nothing";
    EXPECT_EQ(missing.actual(), "");

    const EngineError mismatch = EngineError::itemMismatch("dock", "finder");
    EXPECT_EQ(mismatch.kind(), EngineError::Case::itemMismatch);
    EXPECT_EQ(mismatch.expected(), "dock");
    EXPECT_EQ(mismatch.actual(), "finder");
    // A mismatch names two items, and item() gives the one that was asked for, "dock", not the one
    // that arrived. Code that files errors under item() depends on this choice.
    EXPECT_EQ(mismatch.item(), "dock");
    // std::get throws std::bad_variant_access if the payload holds another alternative, so this
    // line checks the stored type as well as its fields. The parentheses round the braced value
    // are needed: without them the preprocessor would split the macro's arguments at the comma
    // inside the braces.
    EXPECT_EQ(std::get<EngineError::ItemMismatch>(mismatch.payload()), (EngineError::ItemMismatch{"dock", "finder"}));

    EXPECT_EQ(EngineError::noConflict("dock").kind(), EngineError::Case::noConflict);
    // Both payloads are just the item "dock"; the case has to keep them apart.
    EXPECT_FALSE(EngineError::noConflict("dock") == EngineError::moduleNotFound("dock"));
}

// describe() has to tell four inputs apart: one of our errors gives its description, another
// std::exception gives its what() text, and a thrown int or a null pointer gives the fixed
// fallback words.
TEST(ErrorCatalogueTest, AnyErrorIsDescribedInOneWay) {
    EXPECT_EQ(describe(std::make_exception_ptr(EngineError::noConflict("dock"))),
              "Item 'dock' has no open conflict to resolve");
    EXPECT_EQ(describe(std::make_exception_ptr(std::runtime_error("disk full"))), "disk full");
    EXPECT_EQ(describe(std::make_exception_ptr(42)), "Unknown error");
    // Null needs handling of its own, since passing a null pointer to std::rethrow_exception is
    // undefined behaviour.
    EXPECT_EQ(describe(nullptr), "Unknown error");
}

// The system's error number goes along with a failure's words, but neither
// changes them nor what the failure equals.
TEST(ErrorCatalogueTest, AnIOErrorsCauseIsNeitherInItsTextNorInItsEquality) {
    // The error code is an optional third argument. The words are passed separately and are not
    // derived from it, so both have to be given.
    const PersistenceError full = PersistenceError::io("/s/config.json", "No space left on device",
                                                       std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(full.description(), "I/O error at /s/config.json: No space left on device");
    // The left side has a cause and the right side has none, yet they are equal. Tests elsewhere
    // can thus compare an error without knowing its code, but equality says nothing about the
    // cause, which must be checked by itself.
    EXPECT_EQ(full, PersistenceError::io("/s/config.json", "No space left on device"));
    // Comparing with std::errc goes through the portable error condition, so the check does not
    // depend on which category the code was made in.
    EXPECT_EQ(full.cause(), std::errc::no_space_on_device);
    // With no code given the cause tests as false, which is how a caller tells that the system
    // supplied no number.
    EXPECT_FALSE(PersistenceError::io("/s/config.json", "No space left on device").cause());

    // The same rules hold for setup errors, where the accessor is called systemCause(). The last
    // check shows a failure with no system call behind it, text that is not JSON, which has no
    // cause.
    const SetupError refused = SetupError::io("/s/peers.json", "unreadable pairing file: Permission denied",
                                              std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(refused.description(), "/s/peers.json: unreadable pairing file: Permission denied");
    EXPECT_EQ(refused, SetupError::io("/s/peers.json", "unreadable pairing file: Permission denied"));
    EXPECT_EQ(refused.systemCause(), std::errc::permission_denied);
    EXPECT_FALSE(SetupError::io("/s/peers.json", "unreadable pairing file: not JSON").systemCause());
}

// Wraps an exception in another and returns the outer one. The inner exception is rethrown first
// because std::throw_with_nested stores whatever is being handled at that moment; called outside
// the handler it would store nothing. The second handler captures the outer exception, and the
// returned pointer keeps both alive. The argument must not be null. Since rethrowing always
// throws, control never runs off the end of the function.
std::exception_ptr nestedIn(const std::exception_ptr& inner) {
    try {
        std::rethrow_exception(inner);
    } catch (...) {
        try {
            std::throw_with_nested(std::runtime_error("outer words"));
        } catch (...) {
            return std::current_exception();
        }
    }
}

// The number must come from a stored code, never from the words: a runtime_error saying "No space
// left on device" gives none. The category counts too. std::io_errc::stream has the value 1, which
// would pass for EPERM if the category were ignored, so that row expects nothing.
TEST(ErrorCatalogueTest, TheSystemsErrorNumberIsFoundWhereverAFailureCarriesIt) {
    // Values in the generic category are errno numbers, so ENOSPC goes in and comes out unchanged.
    const auto generic = [](int number) { return std::error_code(number, std::generic_category()); };
    // Held in a variable because two rows use it, once bare and once wrapped by nestedIn(). Both
    // must give ENOSPC, which shows that the search goes on into nested exceptions.
    const std::exception_ptr full = std::make_exception_ptr(
        std::filesystem::filesystem_error("couldn't create", "/s", generic(ENOSPC)));
    const struct {
        // Printed on failure, since an exception pointer has no readable form of its own.
        const char* name;
        std::exception_ptr error;
        // std::nullopt stands for "no system number". It is not the same as zero: the read refused
        // for its size is built with error number 0 and must still give std::nullopt.
        std::optional<int> number;
    } cases[] = {
        {"file system error", full, ENOSPC},
        {"system error of the system's category",
         std::make_exception_ptr(std::system_error(EDQUOT, std::system_category(), "quota")), EDQUOT},
        {"error of another category",
         std::make_exception_ptr(std::system_error(std::make_error_code(std::io_errc::stream))), std::nullopt},
        {"persistence error with its cause",
         std::make_exception_ptr(PersistenceError::io("/s/x", "Disk quota exceeded", generic(EDQUOT))), EDQUOT},
        {"persistence error without", std::make_exception_ptr(PersistenceError::io("/s/x", "no room")), std::nullopt},
        {"another persistence error", std::make_exception_ptr(PersistenceError::corruptFile("/s/x")), std::nullopt},
        {"setup error with its cause",
         std::make_exception_ptr(SetupError::io("/s/peers.json", "unreadable pairing file", generic(EISDIR))), EISDIR},
        {"setup error without", std::make_exception_ptr(SetupError::io("/s/peers.json", "not JSON")), std::nullopt},
        {"atomic write",
         std::make_exception_ptr(RegularFile::WriteError("/s/x", RegularFile::WriteError::Step::write, ENOSPC)), ENOSPC},
        {"read of the system's",
         std::make_exception_ptr(RegularFile::ReadError("/s/x", RegularFile::ReadError::Kind::system,
                                                        RegularFile::ReadError::Step::read, EIO, false, "I/O error")),
         EIO},
        {"read refused for its size",
         std::make_exception_ptr(RegularFile::ReadError("/s/x", RegularFile::ReadError::Kind::tooLarge,
                                                        RegularFile::ReadError::Step::inspect, 0, false, "too large")),
         std::nullopt},
        {"nested in another", nestedIn(full), ENOSPC},
        {"words only", std::make_exception_ptr(std::runtime_error("No space left on device")), std::nullopt},
        {"not even an exception", std::make_exception_ptr(42), std::nullopt},
        {"nothing", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(systemErrorNumber(c.error), c.number) << c.name;
    }
}

}  // namespace
}  // namespace quillmere
