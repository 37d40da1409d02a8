/*
 * These tests build the first-run flow on a simulated Mac and drive it as a person would, by
 * clicking and typing into widgets found by object name or text. A test changes model fields, or
 * saves a peer straight into the pairing store, and then checks what the current step shows. Time
 * in the flow moves only when a test advances the fixture's main scheduler, while Qt's own layout
 * and painting need the Qt event loop to run. Replaced steps linger until deferred deletes are
 * flushed, so tests call settle() after a click that changes the step. The later tests build the
 * differences step from hand-made reports and check its counts, ticks and geometry.
 */
#include "App/UI/FirstRun/FirstRunView.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/UI/FirstRun/FirstRunDifferencesView.hpp"
#include "App/UI/FirstRun/FirstRunLook.hpp"
#include "App/UI/Widgets/MissingAppRow.hpp"
#include "App/UI/Widgets/SettingRow.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/PageFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::click;
using testkit::driveUntil;
using testkit::find;
using testkit::type;
using Tab = FirstRunModel::Tab;

// `prepare` adjusts the Mac (its parts, its network) before its model is built.
AppModel& builtFirstRunModel(testkit::ModelFixture& fixture,
                             const std::function<void(testkit::ModelFixture&)>& prepare) {
    // The default argument is an empty std::function, and calling one throws, hence the check.
    if (prepare) prepare(fixture);
    return fixture.build();
}

// Members are initialised in the order declared: `fixture` first, then `model`, which is a
// reference to what that fixture builds. `view` comes last because it takes the model, so keep
// this order when adding members.
struct FlowFixture {
    testkit::ModelFixture fixture;
    AppModel& model;
    std::unique_ptr<FirstRunView> view;

    explicit FlowFixture(const std::function<void(testkit::ModelFixture&)>& prepare = {},
                         std::string name = "This Mac")
        : fixture(std::move(name)), model(builtFirstRunModel(fixture, prepare)) {
        // The view is created after the model is complete and shown at once, because isVisible()
        // is false for a child while its window is hidden.
        view = std::make_unique<FirstRunView>(model);
        view->resize(980, 660);
        view->show();
    }
    ~FlowFixture() {
        // The view goes first, and the deletes it queued are run while the model still exists.
        // Left to later, they would run after the members they may refer to are destroyed.
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Lets steps that were replaced go.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // False means either that no such widget exists or that it, or an ancestor, is hidden. A
    // negative check therefore passes for a misspelt name too, so pair it with a positive one
    // where possible.
    bool visible(const char* name) {
        QWidget* widget = testkit::findWidget(QString::fromLatin1(name), view.get());
        return widget && widget->isVisible();
    }
    // Writes to the pairing store only, as a finished pairing would. The flow learns of it at its
    // next look, so a test advances the scheduler or calls reloadPeers() afterwards.
    void savePeer(const char* id, const char* name) {
        fixture.services->pairing()->savePeer(PeerRecord{MachineID(id), name, "127.0.0.1", 47831, "t", {}});
    }
};

// Both roles must be on offer from the first step, and skipping must set the model's `done`
// without a role having been chosen.
TEST(FirstRunView, WelcomeOffersBothRolesAndSkipEndsTheFlow) {
    FlowFixture f;
    EXPECT_NE(dynamic_cast<RoleStep*>(f.view->currentStep()), nullptr);
    EXPECT_NE(testkit::findButtonByText("This is my new Mac", f.view.get()), nullptr);
    EXPECT_TRUE(f.visible("firstrun.new"));
    EXPECT_TRUE(f.visible("firstrun.existing"));
    // Nothing of the choices is cut off: the wrapped question got its height
    // for the column's width and left the buttons theirs.
    QWidget* step = f.view->currentStep();
    // Sizes mean nothing before the first layout, so the geometry checks wait until the step has a
    // height.
    ASSERT_TRUE(testkit::processUntil([&] { return step->height() > 0; }));
    for (const char* name : {"firstrun.new", "firstrun.existing"}) {
        SCOPED_TRACE(name);
        QWidget* button = testkit::findWidget(QString::fromLatin1(name), step);
        EXPECT_GE(button->height(), button->sizeHint().height());
        // The button's corner is mapped into the step's coordinates first, since its own rect is
        // relative to its direct parent, which need not be the step.
        EXPECT_TRUE(step->rect().contains(QRect(button->mapTo(step, QPoint(0, 0)), button->size())));
    }
    ASSERT_TRUE(f.visible("firstrun.skip"));
    ASSERT_TRUE(click("firstrun.skip", f.view.get()));
    EXPECT_TRUE(f.model.firstRun().done());
}

TEST(FirstRunView, TheExistingMacEndsThreeSecondsAfterAMacPairsForTheFirstTime) {
    FlowFixture f;
    f.savePeer("AAAAAAAA-0000-0000-0000-000000000001", "Old Mac");  // paired before the step
    // The peer has to be in the model before the step opens, so that it counts as already known
    // and not as a new pairing.
    f.model.reloadPeers();                                           // as the start-up does
    ASSERT_TRUE(click("firstrun.existing", f.view.get()));
    f.settle();
    ASSERT_NE(dynamic_cast<ExistingMacStep*>(f.view->currentStep()), nullptr);
    EXPECT_TRUE(f.visible("firstrun.code"));
    EXPECT_EQ(testkit::textOf("firstrun.code", f.view.get()), std::string(AppModel::codePlaceholder));
    // Assigning the field updates the label at once, with no event processing between the two
    // lines. The eight characters are shown in two groups of four, so "7K9PX2QM" reads
    // "7K9P-X2QM".
    f.model.pairingCode = "7K9PX2QM";
    EXPECT_EQ(testkit::textOf("firstrun.code", f.view.get()), "7K9P-X2QM");
    // The large code is shown whole, not cut off at the bottom.
    auto* code = testkit::find<QLabel>("firstrun.code", f.view.get());
    ASSERT_TRUE(testkit::processUntil([&] { return code->height() >= code->sizeHint().height(); }, 2s))
        << code->height() << " < " << code->sizeHint().height();

    // The Mac paired before pairs again: nothing ends.
    f.savePeer("AAAAAAAA-0000-0000-0000-000000000001", "Old Mac");
    // Five seconds are enough to catch a wrong ending: a look within the first second plus the
    // three-second wait would have finished the flow by the fourth.
    f.fixture.main->advance(5s);
    EXPECT_TRUE(f.visible("firstrun.code"));
    EXPECT_FALSE(f.model.firstRun().done());

    // A new Mac's half of the pairing lands in the store; the next look sees it.
    f.savePeer("BBBBBBBB-0000-0000-0000-000000000002", "New Mac");
    // One second brings the next look at the store. The code disappears at that look, and the
    // three-second countdown starts from there.
    f.fixture.main->advance(1s);
    EXPECT_FALSE(f.visible("firstrun.code"));
    bool allSet = false;
    for (QLabel* label : f.view->findChildren<QLabel*>()) {
        allSet = allSet || (label->isVisible() && label->text() == "All set: carry on on your new Mac");
    }
    EXPECT_TRUE(allSet);
    // Tests both sides of the limit: 2900 ms after the look the flow is still open, and another
    // 100 ms, 3000 ms in all, ends it.
    f.fixture.main->advance(2900ms);
    EXPECT_FALSE(f.model.firstRun().done());
    f.fixture.main->advance(100ms);
    EXPECT_TRUE(f.model.firstRun().done());
}

TEST(FirstRunView, LeavingTheExistingMacsStepBySkippingStopsItsWatcher) {
    FlowFixture f;
    ASSERT_TRUE(click("firstrun.existing", f.view.get()));
    f.settle();
    ASSERT_TRUE(click("firstrun.skip", f.view.get()));
    EXPECT_TRUE(f.model.firstRun().done());
    f.view.reset();  // the window swaps the flow for its pages
    f.settle();
    // The baseline is taken after the view and its queued deletes are gone, so it holds only
    // timers that outlive the flow.
    const std::size_t timers = f.fixture.main->pendingTimers();
    f.savePeer("BBBBBBBB-0000-0000-0000-000000000002", "New Mac");
    f.fixture.main->advance(10s);
    // At most, not equal: a one-shot timer counted in the baseline may fire during the ten seconds
    // and lower the number. A watcher that survived and went on rearming itself would not be
    // noticed if it was already in the baseline, which the `done` check below partly covers.
    EXPECT_LE(f.fixture.main->pendingTimers(), timers);  // nobody looks again
    // The model follows the store on its own, whatever the flow does.
    ASSERT_EQ(f.model.peers().size(), 1u);
    EXPECT_TRUE(f.model.firstRun().done());
}

// ---- the existing Mac without discovery ----

// This Mac with `addresses` on its network interfaces (changeable as the test
// goes), its server on 127.0.0.1 alone or on every address, preferring `port`.
std::function<void(testkit::ModelFixture&)> onNetwork(std::shared_ptr<std::vector<std::string>> addresses,
                                                      bool loopbackOnly, std::uint16_t port) {
    // Captures by value because the returned function outlives this call. The shared pointer is
    // copied into the inner lambda too, which reads the vector on each call, so a test that
    // assigns to `*addresses` later changes what the Mac reports from then on.
    return [=](testkit::ModelFixture& f) {
        f.home.parts.interfaceAddresses = [addresses] { return *addresses; };
        f.home.parts.loopbackOnly = loopbackOnly;
        f.home.parts.preferredPort = port;
    };
}

// The two notes differ only in their ending, singular or plural, and the tests compare them word
// for word. Changing the text in the view means changing it here.
const QString typeThisAddress = QStringLiteral(
    "Local-network discovery is off on this computer, so your new Mac won't find it by itself. On your new Mac, "
    "choose \u201cEnter code\u201d and type this address:");
const QString typeOneOfThese = QStringLiteral(
    "Local-network discovery is off on this computer, so your new Mac won't find it by itself. On your new Mac, "
    "choose \u201cEnter code\u201d and type one of these addresses:");

// Each case checks which addresses are listed, whether the port is added, and whether the note is
// singular or plural.
TEST(FirstRunView, WithoutDiscoveryTheExistingMacShowsTheAddressesANewMacTypes) {
    struct Case {
        const char* name;
        std::vector<std::string> interfaces;
        bool loopbackOnly;
        std::uint16_t port;  // preferred; the server isn't started, so it is the one told
        const char* shown;
        // A reference, so it must be bound to something that outlives the case table. The two
        // constants above live as long as the program.
        const QString& note;
    };
    // The port is left out when it is 47831 and appended to each address otherwise, so 40985 gives
    // lines ending in ":40985". With no interface, or with a server bound to loopback alone, the
    // loopback address is shown by itself. Five interfaces give four lines, in their given order,
    // and the fifth is dropped.
    const Case cases[] = {
        {"the usual port", {"192.168.1.112"}, false, 47831, "192.168.1.112", typeThisAddress},
        {"another port", {"192.168.1.112", "10.0.0.7"}, false, 40985, "192.168.1.112:40985\n10.0.0.7:40985",
         typeOneOfThese},
        {"no network: loopback", {}, false, 47831, "127.0.0.1", typeThisAddress},
        {"a server on 127.0.0.1 alone", {"192.168.1.112"}, true, 40985, "127.0.0.1:40985", typeThisAddress},
        {"more than four",
         {"192.168.1.112", "10.0.0.7", "172.16.4.2", "169.254.9.9", "100.64.0.1"},
         false,
         47831,
         "192.168.1.112\n10.0.0.7\n172.16.4.2\n169.254.9.9",
         typeOneOfThese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh flow for each case, because the interfaces, the binding and the port are set
        // before the model is built.
        FlowFixture f(onNetwork(std::make_shared<std::vector<std::string>>(c.interfaces), c.loopbackOnly, c.port));
        ASSERT_TRUE(click("firstrun.existing", f.view.get()));
        f.settle();
        // With discovery the new Mac finds this one: nothing to type.
        EXPECT_TRUE(f.visible("firstrun.code"));
        EXPECT_FALSE(f.visible("firstrun.byAddress"));
        EXPECT_FALSE(f.visible("firstrun.addresses"));

        // The step reacts as soon as the field is assigned. The addresses are read only after a
        // visibility check, as a hidden label could hold old text.
        f.model.discoveryAvailable = false;
        ASSERT_TRUE(f.visible("firstrun.addresses"));
        EXPECT_EQ(testkit::textOf("firstrun.addresses", f.view.get()), c.shown);
        ASSERT_TRUE(f.visible("firstrun.byAddress"));
        EXPECT_EQ(QString::fromStdString(testkit::textOf("firstrun.byAddress", f.view.get())), c.note);
        EXPECT_TRUE(f.visible("firstrun.code"));

        // Discovery back (the service came up): the step is as it was.
        f.model.discoveryAvailable = true;
        EXPECT_FALSE(f.visible("firstrun.byAddress"));
        EXPECT_FALSE(f.visible("firstrun.addresses"));
    }
}

TEST(FirstRunView, TheExistingMacsAddressesFollowTheNetworkAndCanBeSelected) {
    // Starts empty, which stands for a Mac without a network and makes the step fall back to the
    // loopback address.
    auto addresses = std::make_shared<std::vector<std::string>>();
    FlowFixture f(onNetwork(addresses, false, 47831));
    // Set before the step exists, so this checks the state the step is built with. The previous
    // test covers the change while it is on screen.
    f.model.discoveryAvailable = false;  // before the step comes on screen
    ASSERT_TRUE(click("firstrun.existing", f.view.get()));
    f.settle();
    auto* shown = find<QLabel>("firstrun.addresses", f.view.get());
    ASSERT_TRUE(shown && shown->isVisible());
    EXPECT_EQ(shown->text(), QStringLiteral("127.0.0.1"));

    // The computer joins a network: the next look shows its addresses.
    *addresses = {"192.168.1.112", "10.0.0.7"};
    // The step reads the interfaces again at its one-second look. The same label is updated in
    // place, which is why `shown` can go on being used.
    f.fixture.main->advance(1s);
    EXPECT_EQ(shown->text(), QStringLiteral("192.168.1.112\n10.0.0.7"));
    EXPECT_EQ(QString::fromStdString(testkit::textOf("firstrun.byAddress", f.view.get())), typeOneOfThese);

    // A person can select what to type, and the looks that follow keep the selection.
    ASSERT_TRUE(testkit::processUntil([&] { return shown->width() > 0; }));
    // A double-click selects the word under the pointer. The label holds two lines, so a quarter
    // of its height is the middle of the first: in a label 40 pixels high, y is 10 and the first
    // line spans 0 to 20. Half the height would fall on the boundary between the lines.
    QTest::mouseDClick(shown, Qt::LeftButton, Qt::NoModifier, QPoint(shown->width() / 2, shown->height() / 4));
    ASSERT_TRUE(shown->hasSelectedText());
    const QString selected = shown->selectedText();
    // The addresses have not changed during these looks, so the label's text must be left alone.
    // Setting a QLabel's text again would clear the selection.
    f.fixture.main->advance(3s);
    EXPECT_TRUE(shown->hasSelectedText());
    EXPECT_EQ(shown->selectedText(), selected);

    // A new Mac paired: the success face has no address.
    f.savePeer("BBBBBBBB-0000-0000-0000-000000000002", "New Mac");
    f.fixture.main->advance(1s);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_FALSE(f.visible("firstrun.code"));
}

// Runs two complete models against each other over a real connection. The address and code are
// copied from one screen to the other, so the test also proves that what is displayed can be typed
// as it stands.
TEST(FirstRunView, TheNewMacPairsByTypingTheAddressAndCodeTheExistingMacShows) {
    // The existing Mac as the app starts it without discovery: its server on a
    // free port, as when 47831 was taken.
    FlowFixture existing([](testkit::ModelFixture& f) { f.network->setAvailable(false); }, "Studio");
    // start() reports through a callback, and finish() drives the fixture until that callback has
    // been called. The checks that follow rely on the server being up and a code having been
    // issued.
    existing.fixture.finish([&](auto done) { existing.model.start(done); });
    ASSERT_FALSE(existing.model.discoveryAvailable());
    ASSERT_NE(existing.fixture.services->port(), 0);
    ASSERT_NE(existing.model.pairingCode(), AppModel::codePlaceholder);
    ASSERT_TRUE(click("firstrun.existing", existing.view.get()));
    existing.settle();
    const std::string address = testkit::textOf("firstrun.addresses", existing.view.get());
    // The expected text is built from the port the server really got, which differs from run to
    // run.
    EXPECT_EQ(address, "127.0.0.1:" + std::to_string(existing.fixture.services->port()));
    const std::string code = testkit::textOf("firstrun.code", existing.view.get());

    FlowFixture newMac({}, "New Mac");
    ASSERT_TRUE(click("firstrun.new", newMac.view.get()));
    newMac.settle();
    ASSERT_TRUE(click("firstrun.enterCode", newMac.view.get()));
    QLineEdit* field = nullptr;
    // The address field is recognised by its placeholder here, so this wording must match the
    // view's exactly. Only a visible field counts.
    for (QLineEdit* each : newMac.view->findChildren<QLineEdit*>()) {
        if (each->isVisible() && each->placeholderText() == QStringLiteral("Address (e.g. 192.168.1.112)")) field = each;
    }
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(type(field, QString::fromStdString(address)));
    ASSERT_TRUE(type("firstrun.codeField", QString::fromStdString(code), newMac.view.get()));
    ASSERT_TRUE(click("firstrun.pair", newMac.view.get()));
    // This drives the new Mac's scheduler only. The existing Mac has its own, which is advanced
    // separately below before its screen can change.
    ASSERT_TRUE(driveUntil(*newMac.fixture.main, [&] { return newMac.model.firstRun().pairedThisSession(); }))
        << newMac.model.lastError().value_or("");

    // The existing Mac's next look sees the new Mac.
    existing.fixture.main->advance(1s);
    EXPECT_FALSE(existing.visible("firstrun.code"));
    EXPECT_FALSE(existing.visible("firstrun.addresses"));
}

// Covers when "Pair" becomes available and which host and port it would use, for a typed address
// and then for a discovered Mac.
TEST(FirstRunView, TheNewMacsPairButtonNeedsACodeAndAHost) {
    FlowFixture f;
    ASSERT_TRUE(click("firstrun.new", f.view.get()));
    f.settle();
    auto* step = dynamic_cast<NewMacStep*>(f.view->currentStep());
    ASSERT_NE(step, nullptr);
    bool looking = false;
    for (QLabel* label : step->findChildren<QLabel*>()) {
        looking = looking || (label->isVisible() && label->text() == "Looking for other Macs running Quillmere\u2026");
    }
    EXPECT_TRUE(looking);
    EXPECT_FALSE(f.visible("firstrun.codeField"));
    EXPECT_FALSE(f.visible("uitest.virtualCode"));

    ASSERT_TRUE(click("firstrun.enterCode", f.view.get()));
    ASSERT_TRUE(f.visible("firstrun.codeField"));
    QLineEdit* address = nullptr;
    // The address field is the line edit without an object name. Giving it a name, or adding
    // another unnamed field to this step, would break this search.
    for (QLineEdit* field : step->findChildren<QLineEdit*>()) {
        if (field->objectName().isEmpty()) address = field;
    }
    ASSERT_TRUE(address && address->isVisible());
    auto* pair = find<QPushButton>("firstrun.pair", f.view.get());
    struct Case {
        const char* address;
        const char* code;
        bool enabled;
    };
    // A code counts when it has eight characters after normalising: "7K9P-X2Q" has seven and is
    // refused, while "7k9p x2qm" has eight once case and the space are ignored. The last case must
    // stay last, because the checks after the loop read the three spaces it leaves behind.
    const Case cases[] = {
        {"", "", false},
        {"", "7K9P-X2QM", false},
        {"10.0.0.9", "7K9P-X2Q", false},
        {"10.0.0.9", "7k9p x2qm", true},
        {"   ", "7K9P-X2QM", true},  // spaces count as an address and go as typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + "|" + c.code);
        // Cleared first so that the text of the previous case is not carried into this one. For an
        // empty string nothing is typed and the field stays clear.
        address->clear();
        type(address, QString::fromUtf8(c.address));
        auto* code = find<QLineEdit>("firstrun.codeField", f.view.get());
        code->clear();
        type(code, QString::fromUtf8(c.code));
        EXPECT_EQ(pair->isEnabled(), c.enabled);
    }
    EXPECT_EQ(step->targetHost(), "   ");
    // No port was typed, so the usual one applies.
    EXPECT_EQ(step->targetPort(), 47831);

    // Picking a discovered Mac hides the address and pairs on its port.
    f.model.discovered = std::vector<DiscoveredMac>{{"Studio", "studio.local", 50123, std::nullopt}};
    // The button's name is made from the discovered Mac's name, and it can be found right after
    // `discovered` is assigned. The typed spaces no longer matter once a Mac is picked.
    ASSERT_TRUE(click("firstrun.mac:Studio", f.view.get()));
    EXPECT_FALSE(address->isVisible());
    EXPECT_EQ(step->targetHost(), "studio.local");
    EXPECT_EQ(step->targetPort(), 50123);
    f.model.virtualCode = std::string("ABCDEFGH");
    EXPECT_EQ(testkit::textOf("uitest.virtualCode", f.view.get()), "ABCD-EFGH");
}

// Goes through the whole flow against a second Mac with a real server: a refused code, an accepted
// one, the comparison, and the transfer.
TEST(FirstRunView, PairingWithARealMacShowsTheDifferencesAndBringingThemOverEndsOnProgress) {
    testkit::OtherMac studio("Studio");
    // These exist on the other Mac only, so they are the three missing apps the comparison must
    // find later. They are written before pairing because the comparison follows it directly.
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        testkit::writeApp(studio.home.home.path() / "Applications", name, std::string("com.example.") + name, "1.0");
    }
    FlowFixture f;
    ASSERT_TRUE(click("firstrun.new", f.view.get()));
    f.settle();
    f.model.discovered = std::vector<DiscoveredMac>{{"Studio", "127.0.0.1", studio.port, std::nullopt}};
    ASSERT_TRUE(click("firstrun.mac:Studio", f.view.get()));

    // A wrong code first: the model's words under the field.
    std::string wrong = "0000-0000";
    // The other Mac's code is not fixed, so it could happen to equal the first guess. Both are
    // normalised, as a hyphen or letter case must not hide a match.
    if (PairingCode::normalise(wrong) == PairingCode::normalise(studio.code())) wrong = "1111-1111";
    ASSERT_TRUE(type("firstrun.codeField", QString::fromStdString(wrong), f.view.get()));
    ASSERT_TRUE(click("firstrun.pair", f.view.get()));
    ASSERT_TRUE(driveUntil(*f.fixture.main, [&] { return f.visible("firstrun.pairError"); }));
    ASSERT_TRUE(f.model.lastError().has_value());
    EXPECT_EQ(testkit::textOf("firstrun.pairError", f.view.get()), *f.model.lastError());

    // Without clearing, the correct code would be typed after the wrong one.
    find<QLineEdit>("firstrun.codeField", f.view.get())->clear();
    ASSERT_TRUE(type("firstrun.codeField", QString::fromStdString(studio.code()), f.view.get()));
    ASSERT_TRUE(click("firstrun.pair", f.view.get()));
    // Pairing replaces the step and the comparison arrives later still. The cast gives null until
    // the differences step is current, and face 0 means its report is shown. settle() runs in each
    // round so that replaced steps are deleted while waiting.
    ASSERT_TRUE(driveUntil(*f.fixture.main, [&] {
        f.settle();
        auto* differences = dynamic_cast<FirstRunDifferencesView*>(f.view->currentStep());
        return differences && differences->face() == 0;
    }));
    EXPECT_EQ(testkit::textOf("firstrun.tab.apps", f.view.get()), "Apps (3)");
    EXPECT_EQ(testkit::textOf("firstrun.tab.tools", f.view.get()), "Terminal Tools (0)");
    // The default ticks: every missing app.
    EXPECT_EQ(f.model.selectedApps(),
              (std::set<std::string>{"com.example.Alpha", "com.example.Beta", "com.example.Gamma"}));
    ASSERT_TRUE(click("firstrun.tab.settings", f.view.get()));
    EXPECT_EQ(f.model.firstRun().tab(), Tab::settings);

    // Return presses "Bring It Over"; pressing it again while it runs does nothing.
    QTest::keyClick(find<QWidget>("firstrun.tab.apps", f.view.get()), Qt::Key_Return);
    // The work may already be over by the time the key press returns, so either state is accepted.
    EXPECT_TRUE(f.model.firstRun().isBringingItOver() || f.model.firstRun().done());
    // Reads as: the button may be enabled only if the flow is done. While the transfer runs it
    // must be disabled.
    EXPECT_FALSE(find<QPushButton>("firstrun.bring", f.view.get())->isEnabled() && !f.model.firstRun().done());
    // The result is ignored on purpose, since clicking a disabled button, or one that has gone, is
    // expected to do nothing.
    click("firstrun.bring", f.view.get());
    // A longer limit than the other waits, as the jobs for three apps have to run to their end.
    ASSERT_TRUE(driveUntil(*f.fixture.main, [&] { return f.model.firstRun().done(); }, std::chrono::seconds(60)));
    EXPECT_EQ(f.model.section(), SidebarSection::progress);
    EXPECT_FALSE(f.model.jobs().jobs().empty());
}

TEST(FirstRunDifferencesView, TabLabelsCountWhatDiffers) {
    SetupReport report;
    report.homebrewMissing = true;  // not a tool of the count
    report.missingTools = {BrewfileEntry(BrewfileEntry::Kind::brew, "wget", "brew \"wget\"")};
    // The inner braces are default-made changes, three here and two for the Finder. The Settings
    // label counts changes and not areas, hence 3 + 2 = 5 rather than 2.
    SettingsItemDiff dock{"dock", "Dock", false, false, {{}, {}, {}}};
    SettingsItemDiff finder{"finder", "Finder", false, false, {{}, {}}};
    report.settings = {dock, finder};
    EXPECT_EQ(FirstRunDifferencesView::tabLabel(Tab::apps, report), "Apps (0)");
    EXPECT_EQ(FirstRunDifferencesView::tabLabel(Tab::tools, report), "Terminal Tools (1)");
    EXPECT_EQ(FirstRunDifferencesView::tabLabel(Tab::settings, report), "Settings (5)");
}

// Steps through the faces in order: 2 while nothing has arrived, 1 once there is an error, 0 once
// there is a report. The view follows each assignment to the model directly.
TEST(FirstRunDifferencesView, FacesFollowTheComparisonAndDefaultTicksComeOnce) {
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    FirstRunDifferencesView view(model);
    view.show();
    EXPECT_EQ(view.face(), 2);  // comparing

    model.lastError = std::string("the other Mac didn't answer");
    EXPECT_EQ(view.face(), 1);
    EXPECT_EQ(testkit::textOf("firstrun.compareError", &view),
              "Paired, but couldn't read the other Mac's setup yet: the other Mac didn't answer");

    SetupReport report;
    report.remoteMachine = "Studio";
    report.missingTools = {BrewfileEntry(BrewfileEntry::Kind::brew, "wget", "brew \"wget\""),
                           BrewfileEntry(BrewfileEntry::Kind::brew, "jq", "brew \"jq\"")};
    // The error set above is still there, so this also shows that a report takes precedence over
    // it. Tick identifiers join the kind and the name, as in "brew:wget".
    model.report = report;
    EXPECT_EQ(view.face(), 0);
    EXPECT_EQ(model.selectedTools(), (std::set<std::string>{"brew:wget", "brew:jq"}));

    // The user unticks one; a later comparison leaves the ticks alone.
    model.firstRun().tab = Tab::tools;
    auto* jq = find<QCheckBox>("tool:brew:jq", &view);
    ASSERT_TRUE(jq && jq->isVisible() && jq->isChecked());
    QCoreApplication::processEvents();  // lays the page out
    ASSERT_TRUE(click(jq));
    EXPECT_EQ(model.selectedTools(), std::set<std::string>{"brew:wget"});
    // Clearing the report and setting it again plays the part of a second comparison. If the
    // default ticks were applied on each report, "brew:jq" would come back here.
    model.report = std::nullopt;
    model.report = report;
    EXPECT_EQ(model.selectedTools(), std::set<std::string>{"brew:wget"});
    EXPECT_FALSE(jq->isChecked());
}

// A comparison with more of everything than fits: apps with every kind of
// way to get them, tools, and settings with long, absent and listed values.
SetupReport crowdedReport() {
    // Makes 3 named apps plus 20 generated ones, 6 tools and 3 setting changes. The tests below
    // depend on these numbers and on the identifiers and texts used here.
    SetupReport report = testkit::reportFrom("Studio MacBook Pro");
    report.missingApps = {
        testkit::missingApp("com.example.store", "Logic Pro", {InstallPlan::appStore()}, {}, AppSource::appStore()),
        testkit::missingApp("com.example.cask", "Visual Studio Code",
                            {InstallPlan::homebrewCask("visual-studio-code"),
                             InstallPlan::developerSite("https://example.com/code")},
                            {}, AppSource::homebrewCask("visual-studio-code")),
        testkit::missingApp("com.example.all", "Dante Controller",
                            {InstallPlan::webSearch("Dante Controller mac"),
                             InstallPlan::developerSite("https://example.com/dante"), InstallPlan::appStore()},
                            {"Needs a licence from its maker"}),
    };
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        report.missingApps.push_back(
            testkit::missingApp("com.example.more" + n, "More App " + n, {InstallPlan::webSearch("More App " + n)}));
    }
    for (const char* name : {"git", "ffmpeg", "node", "gh", "wget", "imagemagick"}) {
        report.missingTools.push_back(BrewfileEntry(BrewfileEntry::Kind::brew, name, std::string("brew \"") + name + "\""));
    }
    // 95 characters, five more than the 90 a value shows before it is cut, so the row must shorten
    // it and keep the whole text in its tooltip.
    const std::string longText(95, 'x');
    SettingsItemDiff dock{"dock", "Dock", false, false, {}};
    // In each change the first value is this Mac's and the second the other Mac's. The middle one
    // has no value here, which the row must put into words instead of leaving blank.
    dock.changes = {
        SettingChange{"dock", {"com.apple.dock", "tilesize"}, "Icon size", JSONValue(64.0), JSONValue(48.0), {}},
        SettingChange{"dock", {"com.apple.dock", "largesize"}, "Magnified icon size", std::nullopt, JSONValue(72.0), {}},
        SettingChange{"dock", {"com.apple.dock", "persistent-apps"}, "Apps kept in the Dock", JSONValue(longText),
                      JSONValue(std::string("short")), std::string("Apps missing here are left out")},
    };
    report.settings = {dock};
    return report;
}

// The flow on its last step with `report` shown, in the demo window's size.
struct DifferencesFixture : FlowFixture {
    // Sets the role and the paired flag directly, which brings up the last step without any
    // pairing. The report is assigned after settle(), once the replaced steps are gone. If the
    // differences step isn't current, the cast leaves `differences` null, so tests must assert it
    // before calling show().
    explicit DifferencesFixture(const SetupReport& report) {
        view->resize(1040, 680);
        model.firstRun().role = FirstRunModel::Role::newMac;
        model.firstRun().pairedThisSession = true;
        settle();
        model.report = report;
        differences = dynamic_cast<FirstRunDifferencesView*>(view->currentStep());
        QCoreApplication::processEvents();
    }
    // Shows `tab` and lets the layout settle.
    QScrollArea* show(Tab tab) {
        model.firstRun().tab = tab;
        QScrollArea* list = differences->list(tab);
        // Until the tab is visible and laid out, its viewport can have no width and each geometry
        // check would fail. The wait's result isn't used: on a timeout the list is returned all
        // the same and the caller's checks report it.
        testkit::processUntil([&] { return list->isVisible() && list->viewport()->width() > 0; });
        QCoreApplication::processEvents();
        return list;
    }
    FirstRunDifferencesView* differences = nullptr;
};

// Where `widget` sits in the list's visible area, horizontally.
bool wholeAcross(QWidget* widget, QScrollArea* list) {
    // Measured against the viewport, not the scrolled content, so a row wider than the visible
    // part fails: at x = 10 with a width of 200 it ends at 210 and fits in 640. Height is left out
    // because the list scrolls vertically.
    const QPoint at = widget->mapTo(list->viewport(), QPoint(0, 0));
    return at.x() >= 0 && at.x() + widget->width() <= list->viewport()->width();
}

TEST(FirstRunDifferencesView, TakesTheFlowsWidthShowsRowsWholeAndScrollsALongList) {
    DifferencesFixture f(crowdedReport());
    ASSERT_NE(f.differences, nullptr);
    QScrollArea* apps = f.show(Tab::apps);
    // The width the flow allows, not the least the content could squeeze into.
    EXPECT_GE(f.differences->width(), 640);

    std::vector<MissingAppRow*> rows;
    // findChildren matches by Qt's meta-object and dynamic_cast by C++ type. Taking all widgets
    // and casting finds the rows even if their class declares no meta-object of its own.
    for (QWidget* widget : apps->widget()->findChildren<QWidget*>()) {
        if (auto* row = dynamic_cast<MissingAppRow*>(widget)) rows.push_back(row);
    }
    // 3 named apps and 20 generated ones. It has to be an assertion that stops the test, because
    // rows.back() is used further down.
    ASSERT_EQ(rows.size(), 23u);
    for (MissingAppRow* row : rows) {
        for (QPushButton* button : row->findChildren<QPushButton*>()) {
            // isHidden() tells whether the button itself was hidden, which is how a row drops a
            // button it doesn't need. Such a button is never laid out, so its size says nothing.
            if (button->isHidden()) continue;
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width());
            EXPECT_TRUE(wholeAcross(button, apps));
        }
        EXPECT_TRUE(wholeAcross(row, apps));
    }
    // Far more rows than the height holds: the list scrolls to its last one.
    ASSERT_GT(apps->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(apps->verticalScrollBar()->isVisible());
    apps->ensureWidgetVisible(rows.back());
    QCoreApplication::processEvents();
    EXPECT_GT(apps->verticalScrollBar()->value(), 0);

    QScrollArea* tools = f.show(Tab::tools);
    for (QCheckBox* tool : tools->widget()->findChildren<QCheckBox*>()) {
        // Narrower than its size hint, a check box would have its label cut off.
        EXPECT_GE(tool->width(), tool->sizeHint().width());
        EXPECT_TRUE(wholeAcross(tool, tools));
    }
}

TEST(FirstRunDifferencesView, AShortListStillTakesTheFlowsWidth) {
    SetupReport report = testkit::reportFrom("Studio");
    report.missingApps = {testkit::missingApp("com.example.store", "Pages", {InstallPlan::appStore()})};
    DifferencesFixture f(report);
    ASSERT_NE(f.differences, nullptr);
    f.show(Tab::apps);
    EXPECT_GE(f.differences->width(), 640);
    // Centred in the flow.
    const int left = f.differences->mapTo(f.view.get(), QPoint(0, 0)).x();
    // Compares the space on both sides: in a flow 1040 wide, a 640-wide view at x = 200 leaves
    // 1040 - 840 = 200 on the right. The tolerance of 2 allows for rounding when the spare width
    // is odd.
    EXPECT_NEAR(left, f.view->width() - (left + f.differences->width()), 2);
}

// Checks the layout of each row first, then the words in particular rows, and last the link
// between a row's tick and the model's selection.
TEST(FirstRunDifferencesView, TheSettingsTabShowsTheSettingsPagesOwnRows) {
    DifferencesFixture f(crowdedReport());
    ASSERT_NE(f.differences, nullptr);
    QScrollArea* settings = f.show(Tab::settings);
    const auto rows = settings->widget()->findChildren<SettingRow*>();
    ASSERT_EQ(rows.size(), 3);
    for (SettingRow* row : rows) {
        SCOPED_TRACE(row->changeID());
        EXPECT_TRUE(wholeAcross(row, settings));
        const auto columns = {row->findChild<QWidget*>(QStringLiteral("local")),
                              row->findChild<QWidget*>(QStringLiteral("remote"))};
        for (QWidget* column : columns) {
            ASSERT_NE(column, nullptr);
            EXPECT_TRUE(wholeAcross(column, settings));
        }
    }
    auto texts = [&](SettingRow* row) {
        QStringList all;
        for (QLabel* label : row->findChildren<QLabel*>()) all << label->text();
        return all;
    };
    // Looks a row up by its change's identifier, which joins the area and the path with slashes,
    // so the checks don't depend on the order of the rows. Null when there is none, which callers
    // assert against.
    auto rowOf = [&](const std::string& id) -> SettingRow* {
        for (SettingRow* row : rows) {
            if (row->changeID() == id) return row;
        }
        return nullptr;
    };
    SettingRow* size = rowOf("dock/com.apple.dock/tilesize");
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(texts(size).contains(QStringLiteral("com.apple.dock \u203A tilesize")));
    EXPECT_TRUE(texts(size).contains(QStringLiteral("This Mac")));
    EXPECT_TRUE(texts(size).contains(QStringLiteral("Studio MacBook Pro")));
    // The value was given as 64.0 and must be shown without decimals.
    EXPECT_TRUE(texts(size).contains(QStringLiteral("64")));

    SettingRow* magnified = rowOf("dock/com.apple.dock/largesize");
    ASSERT_NE(magnified, nullptr);
    EXPECT_TRUE(texts(magnified).contains(QStringLiteral("Not set (macOS default)")));

    SettingRow* kept = rowOf("dock/com.apple.dock/persistent-apps");
    ASSERT_NE(kept, nullptr);
    // The search goes through the "local" column first, so that it finds this Mac's value and not
    // the other Mac's.
    auto* value = kept->findChild<QWidget*>(QStringLiteral("local"))->findChild<QLabel*>(QStringLiteral("value"));
    EXPECT_EQ(value->text(), QString(90, QLatin1Char('x')) + QStringLiteral("\u2026"));
    EXPECT_EQ(value->toolTip(), QString(95, QLatin1Char('x')));
    EXPECT_TRUE(texts(kept).contains(QStringLiteral("Apps missing here are left out")));

    // Its tick is the model's.
    ASSERT_TRUE(click(QStringLiteral("setting:dock/com.apple.dock/tilesize"), settings->widget()));
    // Compares the two sides with each other rather than with a fixed state, so it holds whether
    // the click ticked or unticked the row.
    EXPECT_EQ(f.model.selectedSettings().contains("dock/com.apple.dock/tilesize"),
              find<QCheckBox>(QStringLiteral("setting:dock/com.apple.dock/tilesize"), settings->widget())->isChecked());
}

TEST(FirstRunView, StepsShowWaitingAsWaitingAndThePickedMac) {
    FlowFixture f;
    ASSERT_TRUE(click("firstrun.existing", f.view.get()));
    f.settle();
    // A spinner, not a bar that could be read as finished; it turns while shown.
    auto* waiting = find<WaitingIndicator>(QStringLiteral("firstrun.waiting"), f.view.get());
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_TRUE(f.view->findChildren<QProgressBar*>().isEmpty());
    // The spinner moves by Qt's event loop and not by the fixture's scheduler, so the test
    // remembers one phase and processes events until another is seen.
    const int phase = waiting->phase();
    EXPECT_TRUE(testkit::processUntil([&] { return waiting->phase() != phase; }, std::chrono::seconds(5)));

    // A second, independent flow, because the first has already taken the existing Mac's path.
    FlowFixture g;
    ASSERT_TRUE(click("firstrun.new", g.view.get()));
    g.settle();
    g.model.discovered = std::vector<DiscoveredMac>{{"Studio", "127.0.0.1", 47831, std::nullopt},
                                                    {"Attic", "127.0.0.2", 47831, std::nullopt}};
    auto* studio = find<QPushButton>(QStringLiteral("firstrun.mac:Studio"), g.view.get());
    auto* attic = find<QPushButton>(QStringLiteral("firstrun.mac:Attic"), g.view.get());
    ASSERT_TRUE(studio && attic);
    EXPECT_FALSE(studio->isChecked());
    ASSERT_TRUE(click(studio));
    EXPECT_TRUE(studio->isChecked());
    EXPECT_FALSE(studio->icon().isNull());
    EXPECT_FALSE(attic->isChecked());
    ASSERT_TRUE(click(studio));  // picking it again keeps it picked
    EXPECT_TRUE(studio->isChecked());
    // Typing an address and picking a Mac exclude each other, so choosing to enter a code removes
    // the tick and its icon.
    ASSERT_TRUE(click("firstrun.enterCode", g.view.get()));
    EXPECT_FALSE(studio->isChecked());
    EXPECT_TRUE(studio->icon().isNull());
}

TEST(FirstRunLook, BalancedLinesLeaveNoWordAlone) {
    QLabel label(QStringLiteral("On your new Mac, choose \"This is my new Mac\" and enter this code:"));
    QFont font = label.font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    label.setFont(font);
    const QFontMetrics metrics(font);
    // Three quarters of the text's width is too narrow for one line and leaves room to spare in
    // two. For a text 400 wide the limit is 300, and a balanced label should end up between 200
    // and 300.
    const int widest = metrics.horizontalAdvance(label.text()) * 3 / 4;  // two lines at most
    balanceLines(&label, widest);
    EXPECT_LE(label.width(), widest);
    // Two lines of like length: the shorter holds at least a third of the text.
    const int lines = label.heightForWidth(label.width()) / metrics.lineSpacing();
    EXPECT_EQ(lines, 2);
    // Two lines can't hold the text if each is narrower than half of it, so this is the lower
    // limit for the balanced width.
    EXPECT_GE(label.width(), metrics.horizontalAdvance(label.text()) / 2);

    // A single word is never cut below its own width.
    QLabel word(QStringLiteral("Comparing\u2026"));
    balanceLines(&word, 480);
    EXPECT_GE(word.width(), QFontMetrics(word.font()).horizontalAdvance(word.text()));
}

}  // namespace
}  // namespace quillmere
