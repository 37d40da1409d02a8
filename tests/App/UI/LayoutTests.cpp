// Where things are drawn and how much of them: a long setting value shows
// whole lines ending in "…" (on the Settings page and in the first run), the
// first run's step sits in the middle of the room above "Skip setup", and the
// Apps page's empty states lie over the middle of their list. Each is measured
// on the widgets as laid out and drawn offscreen.
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Model/PeerErrorText.hpp"
#include "App/UI/AppAssembly.hpp"
#include "App/UI/AppsView.hpp"
#include "App/UI/FirstRun/FirstRunDifferencesView.hpp"
#include "App/UI/FirstRun/FirstRunView.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/UI/RootView.hpp"
#include "App/UI/SettingsCompareView.hpp"
#include "App/UI/Widgets/LineLimitedLabel.hpp"
#include "App/UI/Widgets/SettingRow.hpp"
#include "SyncCore/Secure/SecureError.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/PageFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"
#include "tests/support/RefusingPort.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testkit::find;
using Tab = FirstRunModel::Tab;

// What a Dock of ten apps renders as: longer than the 90 characters a value
// column shows, and far longer than three lines of it.
JSONValue tenAppDock() {
    JSONValue::Array tiles;
    for (const char* name : {"Safari", "Mail", "Messages", "Calendar", "Visual Studio Code", "Terminal", "Logic Pro",
                             "Final Cut Pro", "Music", "Photos"}) {
        tiles.push_back(JSONValue::object(
            {{"kind", "app"}, {"bundleID", std::string("com.example.") + name}, {"label", std::string(name)}}));
    }
    return JSONValue(std::move(tiles));
}

SetupReport longDockReport() {
    SetupReport report = testkit::reportFrom("Studio MacBook Pro");
    SettingsItemDiff dock{"dock", "Dock", false, false, {}};
    dock.changes = {
        SettingChange{"dock", {"com.apple.dock", "tilesize"}, "Icon size", JSONValue(64.0), JSONValue(48.0), {}},
        SettingChange{"dock",
                      {"com.apple.dock", "persistent-apps"},
                      "Dock apps",
                      std::nullopt,
                      tenAppDock(),
                      std::string("Apps missing here are left out")},
    };
    report.settings = {dock};
    return report;
}

// The other Mac's value of the Dock's apps in `root`.
QLabel* dockValue(QWidget* root) {
    for (QCheckBox* tick : root->findChildren<QCheckBox*>()) {
        const QString name = tick->objectName();
        if (!name.startsWith(QStringLiteral("setting:dock/")) || !name.endsWith(QStringLiteral("/persistent-apps")))
            continue;
        QWidget* remote = tick->parentWidget()->findChild<QWidget*>(QStringLiteral("remote"));
        return remote ? remote->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
    }
    return nullptr;
}

// The value shows three lines, whole, the third ending with "…"; its box is
// exactly those lines high; what it shows is the start of the value's text.
void expectThreeWholeLines(QLabel* value) {
    ASSERT_NE(value, nullptr);
    ASSERT_TRUE(value->isVisible());
    EXPECT_TRUE(value->text().startsWith(QStringLiteral("10 items: Safari, Mail, Messages")));
    testkit::expectWholeLinesDrawn(value, SettingRow::valueLines);

    auto* limited = qobject_cast<LineLimitedLabel*>(value);
    ASSERT_NE(limited, nullptr);
    const QStringList lines = limited->shownLines();
    ASSERT_EQ(lines.size(), SettingRow::valueLines);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    QString shown = lines.join(QLatin1Char(' '));
    shown.chop(1);
    EXPECT_TRUE(value->text().startsWith(shown)) << shown.toStdString();
    for (const QString& line : lines) {
        EXPECT_LE(value->fontMetrics().horizontalAdvance(line), value->width()) << line.toStdString();
    }
}

TEST(LongSettingValues, ShowThreeWholeLinesEndingInAnEllipsisOnThePageAndInTheFirstRun) {
    {
        SCOPED_TRACE("the Settings page");
        testkit::ModelFixture fixture;
        AppModel& model = fixture.build();
        model.report = longDockReport();
        SettingsCompareView page(model);
        page.resize(1040, 620);
        page.show();
        ASSERT_TRUE(testkit::processUntil([&] { return dockValue(&page) && dockValue(&page)->height() > 0; }));
        QCoreApplication::processEvents();
        expectThreeWholeLines(dockValue(&page));
    }
    {
        SCOPED_TRACE("the first run's Settings tab");
        testkit::ModelFixture fixture;
        AppModel& model = fixture.build();
        model.firstRun().role = FirstRunModel::Role::newMac;
        model.firstRun().pairedThisSession = true;
        FirstRunView flow(model);
        flow.resize(1040, 680);
        flow.show();
        model.report = longDockReport();
        model.firstRun().tab = Tab::settings;
        auto* differences = dynamic_cast<FirstRunDifferencesView*>(flow.currentStep());
        ASSERT_NE(differences, nullptr);
        QScrollArea* list = differences->list(Tab::settings);
        ASSERT_TRUE(testkit::processUntil(
            [&] { return list->isVisible() && dockValue(list) && dockValue(list)->height() > 0; }));
        QCoreApplication::processEvents();
        expectThreeWholeLines(dockValue(list));
    }
}

// The demo world's other Mac keeps ten apps in its Dock: its Settings page,
// pictured for the README, shows them as the rows show any long value.
TEST(LongSettingValues, TheDemoWorldsDockOfTenAppsShowsInThreeWholeLines) {
    testkit::TemporaryDirectory root;
    std::unique_ptr<AssembledApp> demo = testkit::assembleWorldApp(root.path(), true);
    demo->app->launch();
    AppModel& model = *demo->model;
    ASSERT_TRUE(testkit::processUntil([&] { return model.report().has_value() && !model.isRefreshing(); },
                                      std::chrono::seconds(60)));
    demo->app->window()->resize(QuillmereWindow::defaultWidth, QuillmereWindow::defaultHeight);
    model.section = SidebarSection::settings;
    QLabel* value = nullptr;
    ASSERT_TRUE(testkit::processUntil([&] {
        value = dockValue(demo->app->window());
        return value != nullptr && value->isVisible() && value->height() > 0;
    }));
    QCoreApplication::processEvents();
    expectThreeWholeLines(value);
    EXPECT_TRUE(value->toolTip().endsWith(QStringLiteral("Final Cut Pro, Music, Photos"))) << "the tooltip has it all";
}

TEST(LongSettingValues, AShortValueTakesOneLineAndAnUnbrokenOneBreaksWithinTheColumn) {
    LineLimitedLabel label(3);
    label.setFixedWidth(190);
    label.setText(QStringLiteral("On"));
    EXPECT_EQ(label.shownLines(), QStringList{QStringLiteral("On")});
    EXPECT_EQ(label.heightForWidth(190), label.fontMetrics().lineSpacing());

    // A bundle identifier or a path has no blanks to wrap at: it breaks where
    // it must, rather than running out past the column's side.
    label.setText(QString(200, QLatin1Char('k')));
    const QStringList lines = label.shownLines();
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines) EXPECT_LE(label.fontMetrics().horizontalAdvance(line), 190);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));

    // A line break in the value is kept; a last line that fits whole needs no "…".
    label.setText(QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(label.shownLines(), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    label.setText(QStringLiteral("one\ntwo\nthree\nfour"));
    EXPECT_EQ(label.shownLines(),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three\u2026")}));
    // Breaks at the end add no empty lines.
    label.setText(QStringLiteral("one\ntwo\nthree\n\n"));
    EXPECT_EQ(label.shownLines(), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    label.setText(QStringLiteral("one\n"));
    EXPECT_EQ(label.heightForWidth(190), label.fontMetrics().lineSpacing());
}

// A value comes from the other Mac: one that looks like markup shows in its
// tooltip as written, not as formatted text.
TEST(LongSettingValues, TheTooltipShowsAValueThatLooksLikeMarkupAsWritten) {
    QWidget window;
    auto* label = new LineLimitedLabel(3, &window);
    const QString value = QStringLiteral("<b>Work</b> & <i>play</i>\n  <img src=\"x.png\"> indented");
    label->setText(value);
    label->setToolTip(value);
    label->setGeometry(0, 0, 190, 60);
    window.resize(300, 100);
    window.show();
    const std::optional<QString> drawn = testkit::shownToolTip(label);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->toStdString(), value.toStdString());
    EXPECT_EQ(label->toolTip(), value) << "the tooltip itself is the value";
}

// A value's tooltip shows as much as its screen holds, all of it on the
// screen: a list of many short items, and a path with no blank to break at.
TEST(LongSettingValues, TheTooltipOfAHugeValueLiesWhollyOnTheScreen) {
    QStringList items;
    for (int i = 1; i <= 400; ++i) items << QStringLiteral("Item %1").arg(i);
    struct Case {
        const char* name;
        QString value;
        bool cut;
    };
    const Case cases[] = {
        {"many short lines", items.join(QLatin1Char('\n')), true},
        {"one unbroken word", QStringLiteral("/Volumes/") + QString(1900, QLatin1Char('k')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* label = new LineLimitedLabel(3, &window);
        label->setText(c.value.left(90) + QChar(0x2026));
        label->setToolTip(c.value);
        label->setGeometry(0, 0, 190, 60);
        window.resize(300, 100);
        window.show();
        const std::optional<testkit::ShownTip> tip = testkit::shownTip(label);
        ASSERT_TRUE(tip.has_value());
        EXPECT_TRUE(tip->screen.contains(tip->geometry))
            << tip->geometry.x() << "," << tip->geometry.y() << " " << tip->geometry.width() << "x"
            << tip->geometry.height() << " on " << tip->screen.width() << "x" << tip->screen.height();
        const int spacing = QFontMetrics(tip->font).lineSpacing();
        EXPECT_LE(tip->geometry.height(), (tip->screen.height() / spacing - 2) * spacing);
        // Breaks the tip may take are not drawn.
        QString shown = tip->text;
        shown.remove(QChar(0x200B));
        if (c.cut) {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(c.value.startsWith(shown.chopped(1)));
            EXPECT_GT(shown.count(QLatin1Char('\n')), 20);
        } else {
            EXPECT_EQ(shown, c.value);
        }
        EXPECT_EQ(label->toolTip(), c.value) << "the tooltip itself is the value";
    }
}

// ---- the first run's step ----

TEST(FirstRunLayout, TheStepIsCentredInTheRoomAboveSkipSetup) {
    struct Step {
        const char* name;
        std::optional<FirstRunModel::Role> role;
    };
    for (const Step& step : {Step{"welcome", std::nullopt}, Step{"existing Mac", FirstRunModel::Role::existingMac},
                             Step{"new Mac", FirstRunModel::Role::newMac}}) {
        for (const QSize size : {QSize(QuillmereWindow::minimumWidth, QuillmereWindow::minimumHeight),
                                 QSize(QuillmereWindow::defaultWidth, QuillmereWindow::defaultHeight)}) {
            SCOPED_TRACE(std::string(step.name) + " at " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            testkit::ModelFixture fixture;
            AppModel& model = fixture.build();
            model.firstRun().role = step.role;
            QuillmereWindow window(model, {});
            window.resize(size);
            window.show();
            auto* flow = dynamic_cast<FirstRunView*>(window.root()->content());
            ASSERT_NE(flow, nullptr);
            auto* skip = find<QPushButton>(QStringLiteral("firstrun.skip"), flow);
            ASSERT_NE(skip, nullptr);
            QWidget* shown = flow->currentStep();
            ASSERT_TRUE(testkit::processUntil([&] { return shown->height() > 0 && skip->y() > shown->y(); }));
            QCoreApplication::processEvents();

            // The room the two flexible spaces and the step share: from the
            // frame's top margin down to "Skip setup", less the stack's gap.
            const int top = flow->contentsRect().top() + flow->layout()->contentsMargins().top();
            const int bottom = skip->geometry().top() - flow->layout()->spacing();
            const int roomCentre = (top + bottom) / 2;
            const int stepCentre = shown->geometry().center().y();
            EXPECT_NEAR(stepCentre, roomCentre, 3) << "room " << top << "-" << bottom << ", step "
                                                   << shown->geometry().top() << "-" << shown->geometry().bottom();
            EXPECT_GT(shown->geometry().top(), top + 40) << "not held at the top";
        }
    }
}

// ---- every first-run step, whole ----

// The sizes a person may give the window: its smallest, the one it opens at,
// and a larger one.
const QSize firstRunWindowSizes[] = {QSize(QuillmereWindow::minimumWidth, QuillmereWindow::minimumHeight),
                                     QSize(QuillmereWindow::defaultWidth, QuillmereWindow::defaultHeight),
                                     QSize(1280, 800)};

// The shown label below `root` whose text is `text`.
QLabel* labelShowing(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text) return label;
    }
    return nullptr;
}

// The lines the label's text takes, wrapped at the label's width.
int linesAtItsWidth(const QLabel* label) {
    const QFontMetrics metrics(label->font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), QWIDGETSIZE_MAX),
                                              Qt::TextWordWrap | int(label->alignment()), label->text());
    return (needed.height() + metrics.lineSpacing() - 1) / metrics.lineSpacing();
}

// The flow as the window shows it at each of its sizes: no text, field or
// button drawn short of what it needs, nothing standing out or overlapping,
// and each of `longTexts` drawn in all the lines it takes, each whole.
void expectWholeAtEverySize(QuillmereWindow& window, const std::string& state,
                            const std::vector<QLabel*>& longTexts = {}) {
    for (const QSize size : firstRunWindowSizes) {
        SCOPED_TRACE(state + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window.resize(size);
        for (int i = 0; i < 3; ++i) testkit::settleLayouts();
        ASSERT_EQ(window.size(), size);
        std::string faults;
        for (const std::string& fault : testkit::drawnShort(window.root())) faults += "\n  " + fault;
        EXPECT_TRUE(faults.empty()) << "drawn short:" << faults;
        for (QLabel* text : longTexts) {
            ASSERT_NE(text, nullptr);
            ASSERT_TRUE(text->isVisible());
            SCOPED_TRACE(text->text().toStdString());
            testkit::expectWholeLinesDrawn(text, linesAtItsWidth(text));
        }
    }
}

// The new Mac's step in the app's window, this Mac started as the app starts
// it: with discovery as `discovery` says.
struct NewMacWindow {
    testkit::ModelFixture fixture;
    AppModel* model = nullptr;
    std::unique_ptr<QuillmereWindow> window;

    explicit NewMacWindow(bool discovery) {
        fixture.network->setAvailable(discovery);
        model = &fixture.build();
        fixture.finish([&](auto done) { model->start(done); });
        model->firstRun().role = FirstRunModel::Role::newMac;
        window = std::make_unique<QuillmereWindow>(*model, std::function<void()>{});
        window->show();
    }
    // Types `code` and presses "Pair"; waits for the attempt to end.
    bool pair(const QString& code) {
        auto* field = find<QLineEdit>(QStringLiteral("firstrun.codeField"), window.get());
        if (!field) return false;
        field->clear();
        testkit::type(field, code);
        testkit::click(QStringLiteral("firstrun.pair"), window.get());
        return testkit::driveUntil(*fixture.main, [&] {
            return model->firstRun().pairingFailed() && !model->firstRun().isPairing();
        });
    }
    QLabel* pairError() const { return find<QLabel>(QStringLiteral("firstrun.pairError"), window.get()); }
};

// The wording a comparison leaves when the two clocks are apart, the longest
// of the app's own.
std::string clocksApart() { return PeerErrorText::message(SecureError::clockSkew(420), "127.0.0.1"); }

TEST(FirstRunLayout, TheNewMacsStepIsWholeWithDiscoveryOffAndAfterAFailedPairing) {
    testkit::RefusingPort nobody;
    NewMacWindow f(false);  // no avahi-daemon or no system bus
    ASSERT_FALSE(f.model->discoveryAvailable());
    QLabel* off = labelShowing(f.window.get(), QStringLiteral("Local-network discovery is off on this computer. Choose "
                                                              "\u201c" "Enter code\u201d and type the other Mac's address."));
    ASSERT_NE(off, nullptr);
    expectWholeAtEverySize(*f.window, "discovery off", {off});
    // Its lines are balanced for this text, not for the shorter "Looking for
    // other Macs…" it replaced: no more of them than the step's width takes.
    const QFontMetrics metrics(off->font());
    EXPECT_EQ(off->height(), metrics.boundingRect(QRect(0, 0, off->parentWidget()->width(), QWIDGETSIZE_MAX),
                                                  Qt::TextWordWrap, off->text()).height());

    ASSERT_TRUE(testkit::click(QStringLiteral("firstrun.enterCode"), f.window.get()));
    QLineEdit* address = nullptr;
    for (QLineEdit* field : f.window->findChildren<QLineEdit*>()) {
        if (field->isVisible() && field->placeholderText() == QStringLiteral("Address (e.g. 192.168.1.112)")) address = field;
    }
    ASSERT_NE(address, nullptr);
    expectWholeAtEverySize(*f.window, "Enter code pressed", {off});

    // A real refusal, worded by the HTTP client: nothing listens there.
    ASSERT_TRUE(testkit::type(address, QStringLiteral("127.0.0.1:%1").arg(nobody.port())));
    ASSERT_TRUE(f.pair(QStringLiteral("7K9P-X2QM")));
    ASSERT_TRUE(f.model->lastError().has_value());
    ASSERT_EQ(f.pairError()->text().toStdString(), *f.model->lastError());
    EXPECT_TRUE(f.pairError()->text().startsWith(QStringLiteral("Couldn't reach 127.0.0.1: "))) << *f.model->lastError();
    expectWholeAtEverySize(*f.window, "a refused connection", {off, f.pairError()});

    f.model->lastError = clocksApart();
    ASSERT_EQ(f.pairError()->text().toStdString(), clocksApart());
    expectWholeAtEverySize(*f.window, "the clocks apart", {off, f.pairError()});

    // A code that isn't one: the fixed advice.
    f.model->firstRunPair("127.0.0.1", nobody.port(), std::string_view("7K9P"));
    ASSERT_EQ(f.pairError()->text(),
              QStringLiteral("That didn't work. Check the code (it changes every 10 minutes) and try again."));
    expectWholeAtEverySize(*f.window, "the advice", {off, f.pairError()});
}

TEST(FirstRunLayout, TheNewMacsStepIsWholeWithMacsOfLongNamesAndAFailedPairing) {
    testkit::RefusingPort nobody;
    NewMacWindow f(true);
    ASSERT_TRUE(f.model->discoveryAvailable());
    // Names as long as a service name may be (63 bytes).
    const std::string first = "Marguerite-Alexandra's MacBook Pro (16-inch, 2023) in the Study";
    const std::string second = "Bartholomew's Mac Studio (M2 Ultra) on the Third Floor, Room 12";
    ASSERT_EQ(first.size(), 63u);
    ASSERT_EQ(second.size(), 63u);
    f.model->discovered = std::vector<DiscoveredMac>{{first, "127.0.0.1", nobody.port(), std::nullopt},
                                                     {second, "127.0.0.2", nobody.port(), std::nullopt}};
    expectWholeAtEverySize(*f.window, "two Macs found");

    ASSERT_TRUE(testkit::click(QString::fromStdString("firstrun.mac:" + first), f.window.get()));
    expectWholeAtEverySize(*f.window, "a Mac picked");
    ASSERT_TRUE(f.pair(QStringLiteral("7K9P-X2QM")));
    ASSERT_TRUE(f.model->lastError().has_value());
    EXPECT_TRUE(f.pairError()->text().startsWith(QStringLiteral("Couldn't reach 127.0.0.1: "))) << *f.model->lastError();
    expectWholeAtEverySize(*f.window, "a refused connection", {f.pairError()});

    f.model->lastError = clocksApart();
    expectWholeAtEverySize(*f.window, "the clocks apart", {f.pairError()});
}

TEST(FirstRunLayout, EveryOtherStepAndFaceIsWhole) {
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    QuillmereWindow window(model, {});
    window.show();
    expectWholeAtEverySize(window, "welcome");

    model.firstRun().role = FirstRunModel::Role::existingMac;
    model.pairingCode = "7K9PX2QM";
    QLabel* instruction = labelShowing(
        &window, QStringLiteral("On your new Mac, choose \"This is my new Mac\" and enter this code:"));
    expectWholeAtEverySize(window, "the existing Mac waiting", {instruction});
    fixture.services->pairing()->savePeer(
        PeerRecord{MachineID("BBBBBBBB-0000-0000-0000-000000000002"), "New Mac", "127.0.0.1", 47831, "t", {}});
    fixture.main->advance(std::chrono::seconds(1));
    ASSERT_NE(labelShowing(&window, QStringLiteral("All set: carry on on your new Mac")), nullptr);
    expectWholeAtEverySize(window, "the existing Mac paired");

    // The new Mac once paired: the differences' three faces.
    testkit::ModelFixture newMac;
    AppModel& paired = newMac.build();
    paired.firstRun().role = FirstRunModel::Role::newMac;
    paired.firstRun().pairedThisSession = true;
    QuillmereWindow differences(paired, {});
    differences.show();
    expectWholeAtEverySize(differences, "comparing");
    paired.lastError = "Couldn't reach Marguerite-Alexandra's-MacBook-Pro.local: can't reach "
                       "Marguerite-Alexandra's-MacBook-Pro.local: Failed to connect to "
                       "Marguerite-Alexandra's-MacBook-Pro.local port 47831 after 2 ms: Couldn't connect to server";
    expectWholeAtEverySize(differences, "the comparison failed",
                           {find<QLabel>(QStringLiteral("firstrun.compareError"), &differences)});
    SetupReport report = testkit::reportFrom("Marguerite-Alexandra's MacBook Pro (16-inch, 2023) in the Study");
    report.missingApps = {testkit::missingApp("com.example.store", "Pages", {InstallPlan::appStore()})};
    paired.report = report;
    expectWholeAtEverySize(differences, "the differences",
                           {labelShowing(&differences, QStringLiteral("Here's what's different from ") +
                                                           QString::fromStdString(report.remoteMachine))});
}

TEST(FirstRunLayout, TheExistingMacsStepIsWholeWithDiscoveryOffAndTheLongestAddresses) {
    struct Case {
        const char* name;
        std::vector<std::string> interfaces;
    };
    const Case cases[] = {
        {"one address", {"255.255.255.255"}},
        {"four addresses", {"255.255.255.251", "255.255.255.252", "255.255.255.253", "255.255.255.254"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ModelFixture fixture;
        fixture.home.parts.interfaceAddresses = [interfaces = c.interfaces] { return interfaces; };
        fixture.home.parts.loopbackOnly = false;
        fixture.home.parts.preferredPort = 65535;  // the longest port, not the usual one
        AppModel& model = fixture.build();
        model.discoveryAvailable = false;
        model.firstRun().role = FirstRunModel::Role::existingMac;
        model.pairingCode = "7K9PX2QM";
        QuillmereWindow window(model, {});
        window.show();
        auto* addresses = find<QLabel>(QStringLiteral("firstrun.addresses"), &window);
        ASSERT_TRUE(addresses && addresses->isVisible());
        ASSERT_EQ(addresses->text().count(QStringLiteral(":65535")), static_cast<qsizetype>(c.interfaces.size()));
        QLabel* instruction = labelShowing(
            &window, QStringLiteral("On your new Mac, choose \"This is my new Mac\" and enter this code:"));
        expectWholeAtEverySize(
            window, "the existing Mac without discovery",
            {instruction, find<QLabel>(QStringLiteral("firstrun.byAddress"), &window), addresses});
    }
}

// ---- the Apps page's empty states ----

TEST(AppsEmptyStates, LieOverTheCentreOfTheirList) {
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    SetupReport report = testkit::reportFrom("Studio");
    report.missingApps = {testkit::missingApp("com.example.store", "Store App", {InstallPlan::appStore()})};
    model.report = report;  // nothing at other versions, nothing only here
    AppsView page(model);
    page.resize(1000, 700);
    page.show();
    struct Case {
        AppsView::Tab tab;
        QWidget* placeholder;
        const char* title;
    };
    for (const Case& c : {Case{AppsView::Tab::versions, page.noVersions(), "No version differences"},
                          Case{AppsView::Tab::extra, page.noExtras(), "No extra apps"}}) {
        SCOPED_TRACE(c.title);
        page.setTab(c.tab);
        ASSERT_TRUE(testkit::processUntil([&] { return c.placeholder->isVisible() && c.placeholder->height() > 0; }));
        QCoreApplication::processEvents();
        // The list of the tab: the scroll area beside the placeholder.
        QScrollArea* list = c.placeholder->parentWidget()->findChild<QScrollArea*>();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        // What the placeholder draws: its checkmark and title.
        QRect drawn;
        for (QLabel* label : c.placeholder->findChildren<QLabel*>()) {
            if (label->isVisible()) drawn |= QRect(label->mapTo(&page, QPoint(0, 0)), label->size());
        }
        ASSERT_FALSE(drawn.isEmpty());
        const QRect listArea(list->mapTo(&page, QPoint(0, 0)), list->size());
        EXPECT_TRUE(listArea.contains(drawn)) << "drawn over the list";
        EXPECT_NEAR(drawn.center().y(), listArea.center().y(), 3);
        EXPECT_NEAR(drawn.center().x(), listArea.center().x(), 3);
        EXPECT_GT(listArea.height(), page.height() / 2) << "the list keeps the page's height";
    }
}

}  // namespace
}  // namespace quillmere
