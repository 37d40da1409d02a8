// Where things are drawn and how much of them: a long setting value shows
// whole lines ending in "…" (on the Settings page and in the first run), the
// first run's step sits in the middle of the room above "Skip setup", and the
// Apps page's empty states lie over the middle of their list. Each is measured
// on the widgets as laid out and drawn offscreen.
#include "App/Core/Model/AppModel.hpp"
#include "App/UI/AppAssembly.hpp"
#include "App/UI/AppsView.hpp"
#include "App/UI/FirstRun/FirstRunDifferencesView.hpp"
#include "App/UI/FirstRun/FirstRunView.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/UI/RootView.hpp"
#include "App/UI/SettingsCompareView.hpp"
#include "App/UI/Widgets/LineLimitedLabel.hpp"
#include "App/UI/Widgets/SettingRow.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/PageFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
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
