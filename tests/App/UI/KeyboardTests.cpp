// Return as a user presses it: on whatever has the keyboard focus, in a
// window that is the active one, with a real paired Mac behind the pages.
#include "App/UI/AppsView.hpp"
#include "App/UI/FirstRun/FirstRunDifferencesView.hpp"
#include "App/UI/FirstRun/FirstRunView.hpp"
#include "App/UI/Widgets/BusyButton.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere {
namespace {

using namespace testkit;

// Makes `window` the one the keyboard talks to, as a click on it would.
void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
}

// Presses Return where the keyboard focus is (the window itself when nothing
// in it has focus).
void pressReturn(QWidget& window) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, Qt::Key_Return);
}

// Another Mac with two App Store apps this Mac lacks, and this Mac's model;
// the test pairs them.
struct PairedApps {
    OtherMac other{"Studio"};
    ModelFixture fixture;
    AppModel* model = nullptr;

    PairedApps() {
        const auto apps = other.home.home.path() / "Applications";
        writeApp(apps, "Fixture Store App", "com.velmora.fixture.store", "1.0", true);
        writeApp(apps, "Keynote", "com.velmora.fixture.keynote", "1.0", true);
        model = &fixture.build();
    }
    // Runs what a key press started: the executor's work and the widgets' events.
    void settle() {
        fixture.main->runPending();
        QCoreApplication::processEvents();
        fixture.main->runPending();
    }
};

TEST(ReturnOnTheAppsPage, InTheFilterItOnlyFiltersAndElsewhereItInstalls) {
    PairedApps world;
    ASSERT_TRUE(world.fixture.pairWith(world.other));
    AppModel& model = *world.model;
    ASSERT_TRUE(model.report().has_value());
    ASSERT_EQ(model.report()->missingApps.size(), 2u);

    AppsView view(model);
    view.resize(1000, 700);
    activate(view);
    model.selectedApps = {};
    ASSERT_TRUE(click("app:com.velmora.fixture.store:toggle", &view));
    ASSERT_EQ(model.selectedApps(), std::set<std::string>{"com.velmora.fixture.store"});

    // The filter hides the ticked app; Return in the field keeps to filtering.
    ASSERT_TRUE(type(view.searchField(), "keyn"));
    ASSERT_EQ(QApplication::focusWidget(), view.searchField());
    auto* hidden = find<QCheckBox>("app:com.velmora.fixture.store:toggle", &view);
    EXPECT_TRUE(hidden == nullptr || !hidden->isVisible());
    ASSERT_TRUE(view.installButton()->isEnabled());  // one tick, hidden by the filter
    pressReturn(view);
    world.settle();
    EXPECT_TRUE(model.jobs().jobs().empty());
    EXPECT_FALSE(model.isInstallingApps());
    EXPECT_EQ(model.selectedApps(), std::set<std::string>{"com.velmora.fixture.store"});
    EXPECT_EQ(view.searchField()->text(), "keyn");
    EXPECT_EQ(QApplication::focusWidget(), view.searchField());

    // Anywhere else on the page Return still presses Install.
    auto* keynote = find<QCheckBox>("app:com.velmora.fixture.keynote:toggle", &view);
    ASSERT_NE(keynote, nullptr);
    keynote->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), keynote);
    pressReturn(view);
    ASSERT_TRUE(driveUntil(*world.fixture.main, [&] { return !model.jobs().jobs().empty(); }));
    EXPECT_EQ(model.jobs().jobs().size(), 1u);
}

TEST(ReturnInTheFirstRun, AfterPairingByReturnTheNextReturnBringsItOver) {
    OtherMac studio("Studio");
    writeApp(studio.home.home.path() / "Applications", "Alpha", "com.example.Alpha", "1.0");
    ModelFixture fixture;
    AppModel& model = fixture.build();
    auto view = std::make_unique<FirstRunView>(model);
    view->resize(980, 660);
    activate(*view);
    const auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };

    ASSERT_TRUE(click("firstrun.new", view.get()));
    settle();
    model.discovered = std::vector<DiscoveredMac>{{"Studio", "127.0.0.1", studio.port, std::nullopt}};
    ASSERT_TRUE(click("firstrun.mac:Studio", view.get()));
    auto* code = find<QLineEdit>("firstrun.codeField", view.get());
    ASSERT_TRUE(type(code, QString::fromStdString(studio.code())));
    ASSERT_EQ(QApplication::focusWidget(), code);

    // Return in the code field pairs; the differences come on screen.
    pressReturn(*view);
    ASSERT_TRUE(driveUntil(*fixture.main, [&] {
        settle();
        auto* differences = dynamic_cast<FirstRunDifferencesView*>(view->currentStep());
        return differences && differences->face() == 0;
    }));
    ASSERT_FALSE(model.firstRun().isBringingItOver());
    ASSERT_FALSE(model.firstRun().done());
    // The keyboard went with the step, not to "Skip setup" (where Space ends the setup).
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == view->currentStep() || view->currentStep()->isAncestorOf(focus))
        << focus->metaObject()->className() << " " << focus->objectName().toStdString();

    // The next Return, with nothing clicked in between, brings it over.
    pressReturn(*view);
    ASSERT_TRUE(model.firstRun().isBringingItOver() || model.firstRun().done());
    ASSERT_TRUE(driveUntil(*fixture.main, [&] { return model.firstRun().done(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(model.jobs().jobs().empty());
    view.reset();
    settle();
}

// Whatever has the focus in the differences, even the "Skip setup" under them,
// Return presses "Bring It Over".
TEST(ReturnInTheFirstRun, BringsItOverWhereverTheFocusIs) {
    ModelFixture fixture;
    AppModel& model = fixture.build();
    FirstRunView view(model);
    view.resize(980, 660);
    activate(view);
    model.firstRun().role = FirstRunModel::Role::newMac;
    model.firstRun().pairedThisSession = true;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetupReport report;
    report.remoteMachine = "Studio";
    model.report = report;
    auto* differences = dynamic_cast<FirstRunDifferencesView*>(view.currentStep());
    ASSERT_TRUE(differences && differences->face() == 0);

    auto* skip = find<QWidget>("firstrun.skip", &view);
    skip->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), skip);
    pressReturn(view);
    ASSERT_TRUE(model.firstRun().isBringingItOver() || model.firstRun().done());
    ASSERT_TRUE(driveUntil(*fixture.main, [&] { return model.firstRun().done(); }));
    EXPECT_EQ(model.section(), SidebarSection::progress);  // brought over, not skipped
}

}  // namespace
}  // namespace quillmere
