// Every page of the demo world and every step of its first run, in the light
// and the dark look and as the look switches under them, drawn for real
// (offscreen): each text keeps 4.5:1 against what is drawn behind it, each
// icon, badge, check box edge and the mark of the chosen tab 3:1; at the
// window's smallest size no caption runs into its buttons and nothing is cut
// off without "…". The menu-bar panel opens as a popup of its own, clear of
// the toolbar's controls.
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/Core/Services/LaunchOptions.hpp"
#include "App/UI/AppAssembly.hpp"
#include "App/UI/Widgets/AppIcons.hpp"
#include "App/UI/Widgets/BusyButton.hpp"
#include "App/UI/AppStyle.hpp"
#include "App/UI/AppsView.hpp"
#include "App/UI/FirstRun/FirstRunDifferencesView.hpp"
#include "App/UI/OverviewView.hpp"
#include "App/UI/ToolsView.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/ElidingComboBox.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/Widgets/MissingAppRow.hpp"
#include "App/UI/PanelPopup.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/UI/RootView.hpp"
#include "App/UI/SettingsCompareView.hpp"
#include "App/UI/Widgets/SourceBadge.hpp"
#include "App/UI/UITestDemoArrangement.hpp"
#include "tests/App/UI/PageFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testkit::fits;
using testkit::nameOf;
using testkit::overlaps;
using testkit::processUntil;

// ---- colour arithmetic ----

TEST(Colours, ContrastFollowsTheWcagFormula) {
    EXPECT_NEAR(Colours::contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(Colours::contrast(Qt::white, Qt::white), 1.0, 0.001);
    EXPECT_NEAR(Colours::contrast(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    // Half-transparent black over white is a mid grey.
    EXPECT_NEAR(Colours::contrast(QColor(0, 0, 0, 128), Qt::white), Colours::contrast(QColor(127, 127, 127), Qt::white),
                0.05);
}

TEST(Colours, EveryTintReadsOnBothLooks) {
    using T = Colours::Tint;
    for (bool dark : {false, true}) {
        const QPalette palette = UITestDemoWorld::palette(dark);
        for (T tint : {T::primary, T::secondary, T::tertiary, T::blue, T::green, T::orange, T::red, T::yellow, T::gray}) {
            for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) {
                EXPECT_GE(Colours::contrast(Colours::text(tint, palette), palette.color(role)), Colours::textContrast)
                    << (dark ? "dark " : "light ") << static_cast<int>(tint);
                EXPECT_GE(Colours::contrast(Colours::graphic(tint, palette), palette.color(role)),
                          Colours::graphicContrast);
            }
        }
        EXPECT_GE(Colours::contrast(palette.color(QPalette::PlaceholderText), palette.color(QPalette::Window)),
                  Colours::textContrast);
    }
}

// ---- what the pixels show ----

// The colour most pixels of `area` have.
QColor commonest(const QImage& image, QRect area) {
    area &= image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// What is drawn around a widget: the commonest colour of a 3-pixel ring just
// outside it.
QColor around(const QImage& image, QRect rect) {
    QImage ring = image.copy(rect.adjusted(-3, -3, 3, 3));
    QRect inner = rect.translated(-rect.topLeft() + QPoint(3, 3));
    // The widget itself is blanked out with a colour no page uses.
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) ring.setPixel(x, y, qRgb(1, 2, 3));
    QHash<QRgb, int> counts;
    for (int y = 0; y < ring.height(); ++y)
        for (int x = 0; x < ring.width(); ++x) {
            const QRgb p = ring.pixel(x, y) | 0xff000000u;
            if (p != (qRgb(1, 2, 3) | 0xff000000u)) ++counts[p];
        }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The pixel of `area` furthest in contrast from `background`.
QColor strongest(const QImage& image, QRect area, const QColor& background) {
    area &= image.rect();
    QColor best = background;
    double most = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            const double ratio = Colours::contrast(c, background);
            if (ratio > most) {
                most = ratio;
                best = c;
            }
        }
    return best;
}

// The icon's own colour: its most opaque pixel.
std::optional<QColor> iconColour(const QLabel* label) {
    const QPixmap pixmap = label->pixmap();
    if (pixmap.isNull()) return std::nullopt;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int alpha = 0;
    QColor best;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() > alpha) {
                alpha = c.alpha();
                best = c;
            }
        }
    if (alpha < 128) return std::nullopt;
    best.setAlpha(255);
    return best;
}

// How far the icon a button draws stands off what is drawn under it. The
// button is drawn with its icon and with a blank one of the same size: the
// pixels that differ are the icon's, each set against the same pixel without
// it; the strongest of them is where the icon covers its pixel whole.
double drawnIconContrast(QAbstractButton* button) {
    const QIcon icon = button->icon();
    QPixmap blank(button->iconSize());
    blank.fill(Qt::transparent);
    const QImage with = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    button->setIcon(QIcon(blank));
    const QImage without = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    button->setIcon(icon);
    double most = 1.0;
    for (int y = 0; y < std::min(with.height(), without.height()); ++y)
        for (int x = 0; x < std::min(with.width(), without.width()); ++x) {
            if (with.pixel(x, y) == without.pixel(x, y)) continue;
            most = std::max(most, Colours::contrast(QColor::fromRgb(with.pixel(x, y)), QColor::fromRgb(without.pixel(x, y))));
        }
    return most;
}

bool wholyShown(const QWidget* widget) {
    return widget->isVisible() && !widget->visibleRegion().isEmpty() && widget->visibleRegion().boundingRect() == widget->rect();
}

// Every shown text, icon, badge and check box below `root` that falls short.
std::vector<std::string> illegible(QWidget* window, QWidget* root) {
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<std::string> faults;
    const auto check = [&](const QWidget* widget, const char* what, const QColor& fg, const QColor& bg, double need) {
        const double ratio = Colours::contrast(fg, bg);
        if (ratio + 1e-6 < need) {
            faults.push_back((nameOf(widget) + ": " + what + " " + fg.name() + " on " + bg.name() + " is " +
                              QString::number(ratio, 'f', 2) + ":1")
                                 .toStdString());
        }
    };
    const auto rectOf = [&](const QWidget* widget) { return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()); };

    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!wholyShown(widget) || !widget->isEnabled()) continue;
        const QRect rect = rectOf(widget);
        if (auto* badge = qobject_cast<SourceBadge*>(widget)) {
            const QPalette palette = badge->parentWidget()->palette();
            for (auto tint : {Colours::Tint::blue, Colours::Tint::orange, Colours::Tint::gray}) {
                const auto colours = SourceBadge::look(tint, palette);
                check(badge, "badge text", colours.text, colours.fill, Colours::textContrast);
                check(badge, "badge edge", colours.edge, around(image, rect), Colours::graphicContrast);
            }
            continue;
        }
        if (widget->objectName().endsWith(":badge")) {
            const auto look = SidebarRow::badgeLook(widget->parentWidget()->palette());
            check(widget, "count", look.text, look.fill, Colours::textContrast);
            check(widget, "badge", look.fill, around(image, rect), Colours::graphicContrast);
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().isEmpty()) {
                const QColor fg = label->palette().color(QPalette::Active, label->foregroundRole());
                check(label, "text", fg, commonest(image, rect), Colours::textContrast);
            } else if (auto colour = iconColour(label)) {
                check(label, "icon", *colour, around(image, rect), Colours::graphicContrast);
            }
            continue;
        }
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(rect.topLeft());
            const QColor bg = around(image, rect);
            check(box, "check box edge", strongest(image, indicator, bg), bg, Colours::graphicContrast);
            continue;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->icon().isNull()) {
            const double ratio = drawnIconContrast(button);
            if (ratio + 1e-6 < Colours::graphicContrast) {
                faults.push_back((nameOf(button) + ": icon is " + QString::number(ratio, 'f', 2) + ":1 on its button")
                                     .toStdString());
            }
        }
        if (auto* button = qobject_cast<QPushButton*>(widget); button && !button->text().isEmpty()) {
            QColor fg = button->palette().color(QPalette::Active, QPalette::ButtonText);
            if (AppStyle::isSegment(button)) {
                const auto look = AppStyle::segmentLook(button->palette());
                fg = button->isChecked() ? look.chosenText : look.text;
            }
            // Inside its frame: a default button's outline is of one colour
            // all round and can outnumber each shade of a graded fill.
            check(button, "button text", fg, commonest(image, rect.adjusted(3, 3, -3, -3)), Colours::textContrast);
        }
    }
    return faults;
}

// The two looks, installed the way the app installs them.
void installLook(bool dark) {
    const QPalette look = UITestDemoWorld::palette(dark);
    AppStyle::install(&look);
    QApplication::processEvents();
}

// Puts back the look a test started with.
struct LookRestored {
    const QPalette before = QApplication::palette();
    ~LookRestored() { QApplication::setPalette(before); }
};

// What is below `root`, in the look it was made in, then in the other look
// switched to while it stays on screen, then back: a colour taken from the
// palette once and not again falls short in one of them.
void checkAsTheLookSwitches(QWidget* window, QWidget* root, bool madeDark, const std::string& where) {
    for (bool dark : {madeDark, !madeDark, madeDark}) {
        installLook(dark);
        for (const std::string& fault : illegible(window, root)) {
            ADD_FAILURE() << where << (dark ? " (dark): " : " (light): ") << fault;
        }
    }
}

// ---- the demo world, shown ----

struct DemoWindow {
    testkit::TemporaryDirectory root;
    std::unique_ptr<AssembledApp> assembled;
    QPalette before = QApplication::palette();

    // Paired and past the first run; or, with `firstRun`, before it: not
    // paired, the flow on screen.
    explicit DemoWindow(bool firstRun = false) {
        if (firstRun) {
            LaunchOptions options;
            options.uitest = true;
            options.uitestDemo = true;
            options.uitestRoot = root.path().string();
            AssemblyOptions assembly;
            assembly.discovery = false;
            assembly.useTray = false;
            assembled = assembleApp(options, std::move(assembly));
        } else {
            assembled = testkit::assembleWorldApp(root.path(), true);
        }
        app().launch();
    }
    ~DemoWindow() {
        assembled.reset();
        QApplication::setPalette(before);
    }
    QuillmereApp& app() { return *assembled->app; }
    AppModel& model() { return *assembled->model; }
    bool compared() {
        return processUntil([&] { return model().report().has_value() && !model().isRefreshing(); },
                            std::chrono::seconds(60));
    }
    MainWindow* main() { return qobject_cast<MainWindow*>(app().window()->root()->content()); }
    void show(SidebarSection section) {
        model().section = section;
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // Rows on the Progress and Activity pages, of every state and kind.
    void fillHistory() {
        JobCenter& jobs = model().jobs();
        const auto ids = jobs.enqueue(SyncJob::Kind::app, {"Waiting", "Done", "Needs", "Failed", "Running", "Queued"});
        jobs.wait(ids[0], "Download it from the developer",
                  SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::developerSite, "com.example.w", "Waiting",
                                          std::string("https://example.com")});
        jobs.start(ids[1], "Installing\u2026");
        jobs.finish(ids[1], SyncJob::State::done, "Installed");
        jobs.start(ids[2], "Applying\u2026");
        jobs.finish(ids[2], SyncJob::State::attention, "Log out to finish");
        jobs.start(ids[3], "Installing\u2026");
        jobs.finish(ids[3], SyncJob::State::failed, "brew failed");
        jobs.start(ids[4], "Downloading\u2026");
        model().log(ActivityEntry::Kind::info, "Compared with Studio");
        model().log(ActivityEntry::Kind::success, "Installed Rectangle");
        model().log(ActivityEntry::Kind::failure, "Couldn't reach Studio");
    }
};

TEST(Legibility, EveryPageReadsInTheLightAndTheDarkLook) {
    DemoWindow demo;
    ASSERT_TRUE(demo.compared()) << "the demo world's first comparison";
    demo.fillHistory();
    // Each page made afresh in each look, and the look switched under it
    // there and back, as the system's appearance does; the window's toolbar
    // and the panel stay from the first look on.
    for (bool dark : {false, true}) {
        installLook(dark);
        for (SidebarSection section : allSidebarSections) {
            demo.show(section);
            MainWindow* main = demo.main();
            ASSERT_NE(main, nullptr);
            checkAsTheLookSwitches(demo.app().window(), main, dark, std::string(rawValue(section)));
        }
        demo.app().showPanel();
        QApplication::processEvents();
        QWidget* panel = demo.app().panel();
        ASSERT_NE(panel, nullptr);
        checkAsTheLookSwitches(panel, panel, dark, "panel");
        panel->hide();
    }
}

bool onScreen(const QString& objectName, QWidget* root) {
    QWidget* widget = testkit::findWidget(objectName, root);
    return widget && widget->isVisible();
}

TEST(Legibility, EveryFirstRunStepAndTabReadsAsTheLookSwitches) {
    const LookRestored restored;
    installLook(false);
    DemoWindow demo(true);
    QWidget* window = demo.app().window();
    ASSERT_TRUE(processUntil([&] { return onScreen("firstrun.new", window); }, std::chrono::seconds(60)));

    // The welcome step, made in the light look: both role buttons' icons.
    checkAsTheLookSwitches(window, window, false, "welcome");

    // The existing Mac's code, made in the dark look.
    installLook(true);
    demo.model().firstRun().role = FirstRunModel::Role::existingMac;
    ASSERT_TRUE(processUntil([&] { return onScreen("firstrun.code", window); }));
    checkAsTheLookSwitches(window, window, true, "existing Mac");

    // The new Mac: the other Mac picked, with its tick, then a wrong code.
    installLook(false);
    demo.model().firstRun().role = FirstRunModel::Role::newMac;
    QString otherMac;
    ASSERT_TRUE(processUntil([&] {
        if (demo.model().discovered().empty() || !demo.model().virtualCode()) return false;
        otherMac = "firstrun.mac:" + QString::fromStdString(demo.model().discovered().front().name);
        return onScreen(otherMac, window);
    }, std::chrono::seconds(60)));
    ASSERT_TRUE(testkit::click(otherMac, window));
    ASSERT_FALSE(testkit::find<QAbstractButton>(otherMac, window)->icon().isNull()) << "the picked Mac's tick";
    checkAsTheLookSwitches(window, window, false, "new Mac");
    const std::string code = *demo.model().virtualCode();
    ASSERT_TRUE(testkit::type("firstrun.codeField", code.rfind("2345", 0) == 0 ? "6789-6789" : "2345-2345", window));
    ASSERT_TRUE(testkit::click("firstrun.pair", window));
    ASSERT_TRUE(processUntil([&] {
        return onScreen("firstrun.pairError", window) && !demo.model().firstRun().isPairing();
    }, std::chrono::seconds(60)));
    checkAsTheLookSwitches(window, window, false, "wrong code");

    // The right code: the differences, each tab chosen in turn, made in the dark look.
    installLook(true);
    auto* field = testkit::find<QLineEdit>("firstrun.codeField", window);
    ASSERT_NE(field, nullptr);
    field->clear();
    ASSERT_TRUE(testkit::type(field, QString::fromStdString(code)));
    ASSERT_TRUE(testkit::click("firstrun.pair", window));
    ASSERT_TRUE(processUntil([&] { return onScreen("firstrun.tab.apps", window) && demo.compared(); },
                             std::chrono::seconds(60)));
    const auto segment = [&](FirstRunModel::Tab tab) {
        return testkit::find<QAbstractButton>(
            QString::fromStdString("firstrun.tab." + std::string(FirstRunModel::rawValue(tab))), window);
    };
    // The fill a segment is drawn with: the commonest colour inside its edge.
    const auto fill = [&](const QImage& image, FirstRunModel::Tab tab) {
        QAbstractButton* button = segment(tab);
        return commonest(image, QRect(button->mapTo(window, QPoint(0, 0)), button->size()).adjusted(3, 3, -3, -3));
    };
    for (FirstRunModel::Tab chosen : FirstRunModel::allTabs) {
        const std::string raw(FirstRunModel::rawValue(chosen));
        ASSERT_TRUE(testkit::click(segment(chosen)));
        ASSERT_TRUE(segment(chosen)->isChecked());
        checkAsTheLookSwitches(window, window, true, "differences, " + raw);
        // Which tab is shown is plain from its fill against each other tab's.
        for (bool dark : {true, false}) {
            installLook(dark);
            const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (FirstRunModel::Tab other : FirstRunModel::allTabs) {
                if (other == chosen) continue;
                EXPECT_GE(Colours::contrast(fill(image, chosen), fill(image, other)), Colours::graphicContrast)
                    << raw << " chosen, against " << FirstRunModel::rawValue(other) << (dark ? ", dark" : ", light");
            }
        }
    }
}

// The pages in the states the demo world does not reach, where their other
// icons show: no Mac paired, nothing missing, a version difference, an area
// that asks for the admin password, a Mac on the network, no iCloud Drive.
TEST(Legibility, PagesInTheirOtherStatesFollowTheLook) {
    const LookRestored restored;
    testkit::ModelFixture fixture;
    AppModel& model = fixture.build();
    const auto check = [](QWidget* page, const std::string& where) {
        page->resize(900, 900);
        page->show();
        QApplication::processEvents();
        checkAsTheLookSwitches(page, page, false, where);
    };
    installLook(false);

    auto unpaired = std::make_unique<AppsView>(model);
    check(unpaired.get(), "no Mac paired");
    unpaired.reset();

    SetupReport report = testkit::reportFrom("Studio");
    report.versionDifferences = {{testkit::appRecord("com.example.v", "Versioned", "1.0"),
                                  testkit::appRecord("com.example.v", "Versioned", "2.0")}};
    report.settings = {SettingsItemDiff{"uitest-admin", "Admin Setting (fixture)", false, true,
                                        {SettingChange{"uitest-admin", {"com.velmora.uitest.admin", "flag"}, "flag",
                                                       JSONValue(false), JSONValue(true), std::nullopt}}}};
    MachineInventory local;
    local.tools.homebrew = HomebrewInfo("/opt/homebrew", "Homebrew 4.2.0");
    model.local = local;
    model.report = report;
    model.discovered = std::vector<DiscoveredMac>{{"Mini", "127.0.0.1", 50123, MachineID("MINI")}};

    auto apps = std::make_unique<AppsView>(model);
    check(apps.get(), "nothing missing");
    apps->setTab(AppsView::Tab::versions);
    check(apps.get(), "a version difference");
    apps.reset();
    auto tools = std::make_unique<ToolsView>(model);
    check(tools.get(), "no tool missing");
    tools.reset();
    auto settings = std::make_unique<SettingsCompareView>(model);
    check(settings.get(), "an admin area");
    settings.reset();
    auto overview = std::make_unique<OverviewView>(model);
    check(overview.get(), "a Mac on the network, no iCloud Drive");
}

TEST(Legibility, SidebarIconsAreDrawnDistinctAndFollowTheLook) {
    std::vector<QImage> seen;
    for (SidebarSection section : allSidebarSections) {
        ASSERT_TRUE(AppIcons::hasDrawing(SidebarRow::symbol(section))) << rawValue(section);
        const QImage image = AppIcons::tinted(SidebarRow::symbol(section), Qt::black).pixmap(24, 24).toImage();
        for (const QImage& other : seen) EXPECT_NE(image, other) << rawValue(section) << " looks like another section";
        seen.push_back(image);
    }
    const QImage light = AppIcons::tinted("terminal", Qt::black).pixmap(16, 16).toImage();
    const QImage dark = AppIcons::tinted("terminal", Qt::white).pixmap(16, 16).toImage();
    EXPECT_NE(light, dark) << "the tint is applied";
    EXPECT_FALSE(AppIcons::application().isNull());
}

// The welcome step's "new Mac" is the laptop beside it with an arrow: every
// pixel the laptop covers it covers too, and more.
TEST(Legibility, TheNewMacIconIsTheLaptopWithAnArrow) {
    ASSERT_TRUE(AppIcons::hasDrawing("laptopcomputer.and.arrow.down"));
    const QImage laptop = AppIcons::tinted("laptopcomputer", Qt::black).pixmap(32, 32).toImage();
    const QImage newMac = AppIcons::tinted("laptopcomputer.and.arrow.down", Qt::black).pixmap(32, 32).toImage();
    int covered = 0;
    int more = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inLaptop = qAlpha(laptop.pixel(x, y)) >= 128;
            const bool inNewMac = qAlpha(newMac.pixel(x, y)) >= 128;
            if (inLaptop) ++covered;
            EXPECT_TRUE(!inLaptop || inNewMac) << x << "," << y;
            if (inNewMac && !inLaptop) ++more;
        }
    EXPECT_GT(covered, 0);
    EXPECT_GT(more, 20) << "the arrow";
}

// ---- the panel ----

TEST(PanelPopup, PlacementStaysBelowTheAnchorClearOfTheToolbarAndOnScreen) {
    const QSize size(300, 400);
    const QRect screen(0, 0, 1440, 900);
    // Below a menu title, where nothing is in the way.
    EXPECT_EQ(PanelPopup::placement(size, QRect(100, 20, 80, 20), {}, screen), QPoint(100, 40));
    // A toolbar control under the title pushes the panel below it.
    EXPECT_EQ(PanelPopup::placement(size, QRect(100, 20, 80, 20), {QRect(150, 40, 200, 30)}, screen), QPoint(100, 70));
    // A tray icon at the right edge of the bottom: above it, inside the screen.
    EXPECT_EQ(PanelPopup::placement(size, QRect(1420, 880, 20, 20), {}, screen), QPoint(1140, 480));
}

TEST(PanelPopup, OpensFromTheMenuAsAFramedPopupClearOfTheToolbarControls) {
    DemoWindow demo;
    ASSERT_TRUE(demo.compared());
    QuillmereWindow* window = demo.app().window();
    for (QSize windowSize : {QSize(QuillmereWindow::minimumWidth, QuillmereWindow::minimumHeight),
                             QSize(QuillmereWindow::defaultWidth, QuillmereWindow::defaultHeight)}) {
        window->resize(windowSize);
        QApplication::processEvents();
        demo.app().showPanel();
        QApplication::processEvents();
        auto* panel = qobject_cast<PanelPopup*>(demo.app().panel());
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowType(), Qt::Popup);
        EXPECT_TRUE(panel->isWindow());
        const QRect placed = panel->frameGeometry();
        const QList<QRect> controls = window->toolbarControls();
        EXPECT_GE(controls.size(), 2) << "the picker and the compare button";
        for (const QRect& control : controls) {
            EXPECT_FALSE(placed.intersects(control)) << "covers a toolbar control at window width " << windowSize.width();
        }
        EXPECT_GE(placed.top(), window->appMenuTitle().bottom()) << "below the menu it came from";
        // Its edge shows against its own background.
        const QImage image = panel->grab().toImage();
        const QColor fill = panel->palette().color(QPalette::Window);
        EXPECT_GE(Colours::contrast(QColor::fromRgb(image.pixel(panel->width() / 2, 0)), fill), Colours::graphicContrast);
        panel->hide();
    }
}

// ---- the smallest window ----

TEST(Legibility, AtTheSmallestWindowNothingIsClippedOrOverlapping) {
    DemoWindow demo;
    ASSERT_TRUE(demo.compared());
    QuillmereWindow* window = demo.app().window();
    window->resize(QuillmereWindow::minimumWidth, QuillmereWindow::minimumHeight);
    QApplication::processEvents();

    demo.show(SidebarSection::apps);
    auto* apps = dynamic_cast<AppsView*>(demo.main()->currentPage());
    ASSERT_NE(apps, nullptr);
    QApplication::processEvents();
    for (const QWidget* button : {static_cast<const QWidget*>(apps->selectButton()), static_cast<const QWidget*>(apps->installButton())}) {
        EXPECT_FALSE(overlaps(apps->explanationLabel(), button)) << nameOf(button).toStdString();
    }
    EXPECT_TRUE(fits(apps->explanationLabel())) << "the caption is cut off";
    int singlePlanRows = 0;
    for (QWidget* widget : apps->findChildren<QWidget*>()) {
        auto* row = dynamic_cast<MissingAppRow*>(widget);
        if (!row || !row->isVisible()) continue;
        ElidingComboBox* picker = row->planPicker();
        if (picker->isVisible()) {
            const QString shown = picker->shownText();
            EXPECT_TRUE(shown == picker->currentText() || shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_LE(picker->fontMetrics().horizontalAdvance(shown), picker->width());
        }
        QLabel* plan = row->planTitle();
        if (plan->isVisible()) {
            ++singlePlanRows;
            EXPECT_TRUE(fits(plan)) << plan->text().toStdString();
            for (QPushButton* button : row->findChildren<QPushButton*>()) {
                if (!button->isVisible()) continue;
                const int planMiddle = plan->mapToGlobal(plan->rect().center()).y();
                const int buttonMiddle = button->mapToGlobal(button->rect().center()).y();
                EXPECT_NEAR(planMiddle, buttonMiddle, 1) << "the plan text sits on its button's line";
            }
        }
    }
    EXPECT_GT(singlePlanRows, 0) << "the demo world has apps with one way in";

    demo.show(SidebarSection::settings);
    auto* settings = dynamic_cast<SettingsCompareView*>(demo.main()->currentPage());
    ASSERT_NE(settings, nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(overlaps(settings->footer(), settings->applyButton()));
    EXPECT_TRUE(fits(settings->footer())) << "the caption is cut off";

    // No single-line label on any page is cut short without "…".
    for (SidebarSection section : allSidebarSections) {
        demo.show(section);
        for (QLabel* label : demo.main()->findChildren<QLabel*>()) {
            if (!wholyShown(label) || label->text().isEmpty() || label->wordWrap()) continue;
            EXPECT_TRUE(fits(label)) << rawValue(section) << ": " << nameOf(label).toStdString();
        }
    }
}

}  // namespace
}  // namespace quillmere
