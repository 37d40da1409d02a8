/*
 * Pins down, as exact strings, the sentences shown when the other Mac can't be reached or trusted
 * and the titles given to install plans. Each table row pairs an input with its full expected
 * text, so rewording a message means changing its row as well. Errors go in as std::exception_ptr,
 * which lets one table hold library errors, standard exceptions and a thrown int side by side.
 */
#include "App/Core/Model/PeerErrorText.hpp"
#include "App/Core/Jobs/PlanText.hpp"
#include "SyncCore/Secure/AddressLeadsHere.hpp"
#include "SyncCore/Secure/SecureError.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// Carries neither the size nor the direction of the skew, so both clock rows expect the same
// sentence.
const std::string clockText =
    "The two Macs' clocks are more than 5 minutes apart. Turn on Set time automatically in Date & Time on both.";
// Three different failures share this sentence; the person isn't told which check failed.
const std::string checkText =
    "The reply from the other Mac didn't check out, so nothing was used. Try again on a network you trust.";
const std::string codeText = "The pairing code didn't match. Check the code shown on the other Mac and try again.";

// The name "Studio" shows up only in the rows that fall through to "Couldn't reach Studio: " plus
// the error's own text.
TEST(PeerErrorText, WordsEverySealedProtocolErrorAndQuotesTheRest) {
    struct Row {
        std::exception_ptr error;
        std::string expected;
    };
    // 301 is one second past the 5 minutes (300 seconds) that the text speaks of, and -86400 is a
    // whole day the other way. The 42 has no what() to quote, so it must end as "unknown error".
    const std::vector<Row> rows = {
        {std::make_exception_ptr(SecureError::clockSkew(301)), clockText},
        {std::make_exception_ptr(SecureError::clockSkew(-86400)), clockText},
        {std::make_exception_ptr(SecureError::badKey()), checkText},
        {std::make_exception_ptr(SecureError::tampered()), checkText},
        {std::make_exception_ptr(SecureError::malformed()), checkText},
        {std::make_exception_ptr(SecureError::badCode()), codeText},
        {std::make_exception_ptr(SecureError::confirmMismatch()), codeText},
        {std::make_exception_ptr(SecureError::notQuillmere()), "That Mac isn't running Quillmere."},
        // A refused code is a setup error, not a sealed-protocol one.
        {std::make_exception_ptr(SetupError::pairingCodeInvalid()),
         "Couldn't reach Studio: the pairing code is wrong or has expired"},
        {std::make_exception_ptr(SetupError::unknownPeer("this Mac")),
         "Couldn't reach Studio: no paired Mac called 'this Mac'"},
        // An address that leads to this Mac itself: a saved one, and one to pair with.
        {std::make_exception_ptr(AddressLeadsHere("192.168.1.112", 47831, AddressLeadsHere::Given::saved)),
         "Couldn't reach Studio: its saved address 192.168.1.112:47831 now leads to this Mac; once it has been "
         "found at its new address (or paired again), press Compare Again"},
        {std::make_exception_ptr(AddressLeadsHere("[fe80::1%25en0]", 40985, AddressLeadsHere::Given::toPair)),
         "Couldn't reach Studio: [fe80::1%25en0]:40985 leads to this Mac itself; pair with the address the other Mac "
         "shows"},
        {std::make_exception_ptr(std::runtime_error("connection refused")),
         "Couldn't reach Studio: connection refused"},
        {std::make_exception_ptr(42), "Couldn't reach Studio: unknown error"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PeerErrorText::message(row.error, "Studio"), row.expected);
    }
}

// Unlike message, this takes the exception itself and adds no "Couldn't reach" prefix.
TEST(PeerErrorText, DescriptionIsTheLibraryTextOrWhat) {
    EXPECT_EQ(PeerErrorText::description(SetupError::homebrewMissing()), "Homebrew isn't installed on this Mac");
    EXPECT_EQ(PeerErrorText::description(std::logic_error("plain")), "plain");
}

TEST(PlanText, TitlesNameThePlanNeverTheMac) {
    struct Row {
        InstallPlan plan;
        std::string title;
    };
    const std::vector<Row> rows = {
        {InstallPlan::homebrewCask("firefox"), "Homebrew (firefox)"},
        {InstallPlan::developerSite("https://example.com/dl"), "Get from the developer"},
        {InstallPlan::webSearch("Fixture Tool mac"), "Search the web"},
        {InstallPlan::appStore(), "Open in App Store"},
        {InstallPlan::copyFromPeer(), "Not available"},
    };
    // Asking under two Mac names and expecting one title shows that the name leaves no trace in
    // it.
    for (const auto& row : rows) {
        EXPECT_EQ(PlanText::title(row.plan, "Studio"), row.title);
        EXPECT_EQ(PlanText::title(row.plan, "Laptop"), row.title);
    }
}

}  // namespace
}  // namespace quillmere
