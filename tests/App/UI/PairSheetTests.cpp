#include "App/UI/PairSheet.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::click;
using testkit::driveUntil;
using testkit::find;
using testkit::type;

// The sheet has no parent, and WA_DeleteOnClose makes closing it the way to free it. The QPointer
// turns null at that moment, where a plain pointer would dangle.
QPointer<PairSheet> present(AppModel& model, const PairTarget& target) {
    auto* sheet = new PairSheet(model, target);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    return sheet;
}

// Knows the address field by its missing object name, as the code field is called pairsheet.code.
// Giving the address field a name would make this return nullptr, the answer expected for a sheet
// without such a field.
QLineEdit* addressField(PairSheet& sheet) {
    for (QLineEdit* field : sheet.findChildren<QLineEdit*>()) {
        if (field->objectName().isEmpty()) return field;
    }
    return nullptr;
}

// Finds the label even while it is hidden, so callers check isVisible() themselves.
QLabel* failureText(PairSheet& sheet) {
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("That didn't work."))) return label;
    }
    return nullptr;
}

// Every shown text of the sheet has the height its wrapped lines take, so
// none is cut off when the advice or the address hint appears.
bool textsWhole(PairSheet& sheet) {
    // Lets pending layout work run first; otherwise the heights measured would be those from
    // before a text appeared.
    QCoreApplication::processEvents();
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        // Hidden labels have no current layout, and without word wrap the height does not depend
        // on the width.
        if (!label->isVisible() || !label->wordWrap()) continue;
        if (label->height() < label->heightForWidth(label->width())) {
            ADD_FAILURE() << "cut off: " << label->text().toStdString();
            return false;
        }
    }
    return true;
}

// Qt holds deferred deletions back until control returns to a suitable event loop, so they are
// sent by hand here. This deletes each object of the thread that is waiting for it, not just the
// sheet.
bool gone(const QPointer<PairSheet>& sheet) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return sheet.isNull();
}

TEST(PairSheet, PairIsEnabledOnlyForACodeThatNormalisesAndAnAddress) {
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    struct Case {
        const char* typed;
        bool enabled;
    };
    // Refused are the empty text, seven characters, nine characters and a code with a U. Accepted
    // are lower case, a space for the dash, and o, i and l; in the last case the spaces and the
    // tab drop out and leave 7K9PX2QM, eight characters.
    const Case cases[] = {
        {"", false},          {"ABCD-EFG", false},   {"ABCD-EFGHJ", false}, {"ABCD-EFGU", false},
        {"abcd efgh", true},  {"ABCD-EFGH", true},   {"oi1l-2345", true},   {"  7K9P\t-X2QM ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QPointer<PairSheet> sheet = present(model, PairTarget::discovered("Studio", "10.0.0.5", 47831));
        // A discovered Mac brings its own address, so the sheet has no field for it.
        EXPECT_EQ(addressField(*sheet), nullptr);
        ASSERT_TRUE(type(find<QLineEdit>("pairsheet.code", sheet), QString::fromUtf8(c.typed)));
        EXPECT_EQ(find<QPushButton>("pairsheet.pair", sheet)->isEnabled(), c.enabled);
        sheet->reject();
    }

    // By address: the title says so, and the address is needed too.
    QPointer<PairSheet> sheet = present(model, PairTarget::byAddress());
    EXPECT_NE(testkit::findButtonByText("Cancel", sheet), nullptr);
    bool titled = false;
    for (QLabel* label : sheet->findChildren<QLabel*>()) titled = titled || label->text() == "Pair with a Mac";
    EXPECT_TRUE(titled);
    ASSERT_NE(addressField(*sheet), nullptr);
    EXPECT_EQ(addressField(*sheet)->placeholderText().toStdString(), "Address (e.g. 192.168.1.112 or Mac-Name.local)");
    ASSERT_TRUE(type(find<QLineEdit>("pairsheet.code", sheet), "ABCD-EFGH"));
    // The code is already valid here, so the missing address is what keeps the button off.
    EXPECT_FALSE(find<QPushButton>("pairsheet.pair", sheet)->isEnabled());
    ASSERT_TRUE(type(addressField(*sheet), "mac.local"));
    EXPECT_TRUE(find<QPushButton>("pairsheet.pair", sheet)->isEnabled());
    sheet->reject();
}

// The inner characters and line breaks stay: "\nhost\n" comes back unchanged, while a text of
// spaces and tabs becomes empty.
TEST(PairSheet, TrimsSpacesAndTabsButNotLineBreaksFromTheAddress) {
    EXPECT_EQ(PairSheet::trimmedHost("  127.0.0.1\t "), "127.0.0.1");
    EXPECT_EQ(PairSheet::trimmedHost(" \t "), "");
    EXPECT_EQ(PairSheet::trimmedHost("\nhost\n"), "\nhost\n");
}

TEST(PairSheet, PairsWithARealMacByAddressAndCloses) {
    testkit::OtherMac studio("Studio");
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    PairTarget target = PairTarget::byAddress();
    // The typed address names no port, so the target's own port decides where the sheet connects;
    // the default would miss this Mac.
    target.port = studio.port;
    QPointer<PairSheet> sheet = present(model, target);

    ASSERT_TRUE(type(addressField(*sheet), "  127.0.0.1 "));
    // The code goes in lower case and the address with spaces around it, so pairing also depends
    // on both being tidied.
    ASSERT_TRUE(type(find<QLineEdit>("pairsheet.code", sheet), QString::fromStdString(studio.code()).toLower()));
    ASSERT_TRUE(click("pairsheet.pair", sheet));
    ASSERT_TRUE(driveUntil(*fixture.main, [&] { return gone(sheet); }));
    ASSERT_EQ(model.peers().size(), 1u);
    EXPECT_EQ(model.peers()[0].name, "Studio");
}

TEST(PairSheet, AFailedAttemptShowsTheAdviceUntilTheNextAttemptAndKeepsTheTyping) {
    testkit::OtherMac studio("Studio");
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    QPointer<PairSheet> sheet = present(model, PairTarget::discovered("Studio", "127.0.0.1", studio.port));
    ASSERT_FALSE(failureText(*sheet)->isVisible());

    std::string wrong = "0000-0000";
    // The other Mac's code might happen to be 0000-0000. The normalised forms are compared, so a
    // difference in dashes or case can't hide a match.
    if (PairingCode::normalise(wrong) == PairingCode::normalise(studio.code())) wrong = "1111-1111";
    auto* code = find<QLineEdit>("pairsheet.code", sheet);
    ASSERT_TRUE(type(code, QString::fromStdString(wrong)));
    // Return in the code field pairs as the button does.
    QTest::keyClick(code, Qt::Key_Return);
    // The attempt may already have ended when the key press returns, so either state shows that
    // Return started it.
    EXPECT_TRUE(sheet->working() || sheet->failed());
    // The sheet is tested first because a sheet that closed would leave a null pointer here.
    ASSERT_TRUE(driveUntil(*fixture.main, [&] { return sheet && sheet->failed(); }));
    EXPECT_FALSE(sheet->working());
    EXPECT_TRUE(failureText(*sheet)->isVisible());
    EXPECT_TRUE(textsWhole(*sheet));
    // The wrong code stays as typed, dash included, so a person can correct it.
    EXPECT_EQ(code->text().toStdString(), wrong);
    EXPECT_TRUE(find<QPushButton>("pairsheet.pair", sheet)->isEnabled());
    EXPECT_TRUE(model.lastError().has_value());

    // Editing keeps the advice; the next attempt clears it and pairs.
    code->clear();
    ASSERT_TRUE(type(code, QString::fromStdString(studio.code())));
    EXPECT_TRUE(failureText(*sheet)->isVisible());
    ASSERT_TRUE(click("pairsheet.pair", sheet));
    ASSERT_TRUE(driveUntil(*fixture.main, [&] { return gone(sheet); }));
    EXPECT_EQ(model.peers().size(), 1u);
}

TEST(PairSheet, APairingThatEndsAfterTheSheetWasCancelledTouchesNothing) {
    testkit::OtherMac studio("Studio");
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    QPointer<PairSheet> sheet = present(model, PairTarget::discovered("Studio", "127.0.0.1", studio.port));
    ASSERT_TRUE(type(find<QLineEdit>("pairsheet.code", sheet), QString::fromStdString(studio.code())));
    ASSERT_TRUE(click("pairsheet.pair", sheet));
    // Off while the attempt runs, although the code is still valid.
    EXPECT_FALSE(find<QPushButton>("pairsheet.pair", sheet)->isEnabled());
    // A second press while the attempt runs starts nothing.
    sheet->pair();

    ASSERT_TRUE(click(testkit::findButtonByText("Cancel", sheet)));
    // The sheet is destroyed with the attempt possibly still running, so its result arrives with
    // no sheet to report to.
    ASSERT_TRUE(gone(sheet));
    // The model still finishes: paired, selected, compared.
    ASSERT_TRUE(driveUntil(*fixture.main, [&] { return !model.peers().empty() && !model.isRefreshing(); }));
    // Runs what is still queued, so a late callback that reached for the deleted sheet would do so
    // inside this test.
    fixture.main->runPending();
    EXPECT_EQ(model.peers()[0].name, "Studio");
}

// A copy whose usual port was taken listens elsewhere and says so; the
// address field takes that port after a colon.
TEST(PairSheet, PairsWithACopyOnAnyPortTypedAfterTheAddress) {
    testkit::OtherMac studio("Studio");
    // If the two ports were equal, pairing would succeed even with the typed port ignored.
    ASSERT_NE(studio.port, PairTarget::defaultPort);
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    QPointer<PairSheet> sheet = present(model, PairTarget::byAddress());

    ASSERT_TRUE(type(addressField(*sheet), QString::fromStdString(" 127.0.0.1:" + std::to_string(studio.port))));
    EXPECT_FALSE(find<QLabel>("pairsheet.addressProblem", sheet)->isVisible());
    ASSERT_TRUE(type(find<QLineEdit>("pairsheet.code", sheet), QString::fromStdString(studio.code())));
    ASSERT_TRUE(click("pairsheet.pair", sheet));
    ASSERT_TRUE(driveUntil(*fixture.main, [&] { return gone(sheet); }));
    ASSERT_EQ(model.peers().size(), 1u);
    // The port is split off the typed text and stored apart from the host.
    EXPECT_EQ(model.peers()[0].host, "127.0.0.1");
    EXPECT_EQ(model.peers()[0].port, studio.port);
}

TEST(PairSheet, AnAddressInNoKnownFormSaysWhatItTakesAndTriesNothing) {
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    QPointer<PairSheet> sheet = present(model, PairTarget::byAddress());
    auto* problem = find<QLabel>("pairsheet.addressProblem", sheet);
    ASSERT_NE(problem, nullptr);
    EXPECT_FALSE(problem->isVisible());  // nothing typed is not a mistake
    // With a valid code in place, the address alone can keep the button off in the loop below.
    ASSERT_TRUE(type(find<QLineEdit>("pairsheet.code", sheet), "ABCD-EFGH"));

    // One example of each kind: a port above 65535, a colon with no port, a scheme in front, and a
    // bracket left open.
    for (const char* typed : {"127.0.0.1:99999", "studio.local:", "http://studio.local", "[::1"}) {
        SCOPED_TRACE(typed);
        addressField(*sheet)->clear();
        ASSERT_TRUE(type(addressField(*sheet), QString::fromUtf8(typed)));
        EXPECT_TRUE(problem->isVisible());
        EXPECT_TRUE(textsWhole(*sheet));
        EXPECT_EQ(problem->text().toStdString(), std::string(PeerAddress::expectedForm));
        EXPECT_FALSE(find<QPushButton>("pairsheet.pair", sheet)->isEnabled());
        // Return in the code field starts no attempt either.
        QTest::keyClick(find<QLineEdit>("pairsheet.code", sheet), Qt::Key_Return);
        EXPECT_FALSE(sheet->working());
    }
    // An attempt that had been queued would run now and could leave an entry in the activity list.
    fixture.main->runPending();
    EXPECT_TRUE(model.activity().empty());

    addressField(*sheet)->clear();
    // An IPv6 address needs the brackets to set its own colons apart from the one before the port.
    // The hint must also go away again after the mistakes above.
    ASSERT_TRUE(type(addressField(*sheet), "[::1]:40985"));
    EXPECT_FALSE(problem->isVisible());
    EXPECT_TRUE(find<QPushButton>("pairsheet.pair", sheet)->isEnabled());
    sheet->reject();
}

}  // namespace
}  // namespace quillmere
