/*
 * Puts the menu bar panel over a test model and checks its count rows, batch row, auto-sync line,
 * spinner and update button as the report, the job list and the auto-sync controller change. Each
 * test calls open() first, since the model pointer and the panel are null until then. The panel
 * gets a callback that counts how often it asks for the main window. The test of the batch summary
 * also grabs the label as an image and measures the ink that panelInkLines finds, so cut-off text
 * shows up even if the string is right.
 */
#include "App/Core/AutoSync/AutoSyncController.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/UI/MenuBarPanel.hpp"
#include "App/UI/ProgressPage.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testkit::click;

class MenuBarPanelTest : public testing::Test {
protected:
    testkit::ModelFixture fixture;
    AppModel* model = nullptr;
    int opened = 0;
    // Declared last and so destroyed first, while the model it was built on and the counter its
    // callback writes to still exist.
    std::unique_ptr<MenuBarContent> panel;

    void open() {
        model = &fixture.build();
        panel = std::make_unique<MenuBarContent>(*model, [this] { ++opened; });
        panel->show();
    }
    bool visible(QWidget* widget) { return widget && widget->isVisibleTo(panel.get()); }

    static SetupReport report(int apps, int tools, bool noHomebrew, std::vector<int> changesPerArea) {
        SetupReport r;
        r.remoteMachine = "Studio";
        for (int i = 0; i < apps; ++i) {
            MissingApp app;
            app.app.bundleID = "com.example.app" + std::to_string(i);
            app.app.name = "App " + std::to_string(i);
            r.missingApps.push_back(app);
        }
        for (int i = 0; i < tools; ++i) {
            const std::string name = "tool" + std::to_string(i);
            r.missingTools.emplace_back(BrewfileEntry::Kind::brew, name, "brew \"" + name + "\"");
        }
        r.homebrewMissing = noHomebrew;
        int area = 0;
        for (int count : changesPerArea) {
            SettingsItemDiff diff;
            diff.item = "area" + std::to_string(area++);
            diff.displayName = diff.item;
            for (int i = 0; i < count; ++i) {
                SettingChange change;
                change.item = diff.item;
                change.path = {"key" + std::to_string(i)};
                diff.changes.push_back(change);
            }
            r.settings.push_back(diff);
        }
        return r;
    }
};

TEST_F(MenuBarPanelTest, CountRowsAppearWithAReportAndShowChecksForNothingMissing) {
    open();
    EXPECT_FALSE(visible(panel->countRows())) << "no comparison yet";
    EXPECT_EQ(panel->summaryLabel()->text(), "Not paired with another Mac yet");

    // A report that lists nothing is not the same as no report: the rows appear, with a tick in
    // place of 0.
    model->report = report(0, 0, false, {});
    ASSERT_TRUE(visible(panel->countRows()));
    for (auto section : {SidebarSection::apps, SidebarSection::tools, SidebarSection::settings}) {
        EXPECT_EQ(panel->countLabel(section)->text(), "\u2713");
        QLabel* count = panel->countLabel(section);
        // The label's own palette already carries the tint, so the expected colour is worked out
        // from its parent's.
        EXPECT_EQ(count->palette().color(QPalette::WindowText),
                  Colours::text(Colours::Tint::green, count->parentWidget()->palette()));
    }

    // Two tools and the missing Homebrew make 3, and the areas with 3 and 2 changes add up to 5.
    model->report = report(3, 2, true, {3, 2});
    EXPECT_EQ(panel->countLabel(SidebarSection::apps)->text(), "3");
    EXPECT_EQ(panel->countLabel(SidebarSection::tools)->text(), "3");
    EXPECT_EQ(panel->countLabel(SidebarSection::settings)->text(), "5");
    QLabel* apps = panel->countLabel(SidebarSection::apps);
    EXPECT_EQ(apps->palette().color(QPalette::WindowText), Colours::text(Colours::Tint::orange, apps->parentWidget()->palette()));

    model->report = report(0, 0, true, {});
    EXPECT_EQ(panel->countLabel(SidebarSection::tools)->text(), "1") << "only Homebrew missing";
}

TEST_F(MenuBarPanelTest, RowsOpenTheirPageInTheMainWindow) {
    open();
    model->report = report(1, 1, false, {1});
    struct Case {
        SidebarSection section;
    };
    int expectedOpens = 0;
    for (auto section : {SidebarSection::apps, SidebarSection::tools, SidebarSection::settings}) {
        ASSERT_TRUE(click(panel->countRow(section)));
        EXPECT_EQ(model->section(), section);
        EXPECT_EQ(opened, ++expectedOpens);
    }
    // A click on a label inside the row reaches the row.
    model->section = SidebarSection::overview;
    ASSERT_TRUE(click(panel->countLabel(SidebarSection::apps)));
    EXPECT_EQ(model->section(), SidebarSection::apps);
    EXPECT_EQ(opened, ++expectedOpens);

    ASSERT_TRUE(click(panel->openButton()));
    EXPECT_EQ(model->section(), SidebarSection::apps) << "the page stays";
    EXPECT_EQ(opened, ++expectedOpens);
}

TEST_F(MenuBarPanelTest, TheBatchRowFollowsTheCurrentBatchAndOpensProgress) {
    open();
    EXPECT_FALSE(visible(panel->batchRow()));
    JobCenter& jobs = model->jobs();
    const auto ids = jobs.enqueue(SyncJob::Kind::app, {"A", "B"});
    ASSERT_TRUE(visible(panel->batchRow()));
    EXPECT_EQ(panel->batchHeading()->text(), "Syncing\u2026");
    EXPECT_EQ(panel->batchSummary()->text(), "0 of 2 done");
    jobs.start(ids[0], "x");
    jobs.finish(ids[0], SyncJob::State::done, "Installed");
    jobs.start(ids[1], "x");
    jobs.finish(ids[1], SyncJob::State::attention, "Finish in Terminal");
    // A job that needs attention has ended but isn't done. The batch is therefore over, the
    // summary says 1 of 2 done, and the bar still reads 1000.
    EXPECT_EQ(panel->batchHeading()->text(), "Last sync");
    EXPECT_EQ(panel->batchSummary()->text(), "1 of 2 done, 1 need attention");
    EXPECT_EQ(panel->batchBar()->value(), 1000);

    ASSERT_TRUE(click(panel->batchRow()));
    EXPECT_EQ(model->section(), SidebarSection::progress);
    EXPECT_EQ(opened, 1);
}

// The runs of pixel rows of `label`, as drawn, that hold ink, and how wide
// the ink of each run is from its leftmost to its rightmost inked pixel.
struct InkLine {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

// Takes the commonest colour as the background and scans row by row for pixels that stand out from
// it. Touching inked rows join into one run: ink on rows 3, 4, 5 and 9 gives a run from 3 to 5 and
// another at 9. A line of text comes out as one run provided its letters leave no blank row within
// it and a clear row separates it from the next.
std::vector<InkLine> panelInkLines(QWidget* label) {
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    // Format_RGB32 pixels read back with full alpha, so 0 is never a key; its count is 0 and the
    // first colour met replaces it.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background)) background = it.key();
    std::vector<InkLine> lines;
    for (int y = 0; y < image.height(); ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < image.width(); ++x) {
            // Comparing greys by absolute difference works for dark text on light and the reverse.
            // A difference of 40 still counts as background and 41 is ink, which leaves out the
            // faintest edges of smoothed letters.
            if (std::abs(qGray(image.pixel(x, y)) - qGray(background)) <= 40) continue;
            if (left < 0) left = x;
            right = x;
        }
        if (left < 0) continue;
        // The last run grows only if it ended on the row just above; its sides widen to take in
        // the new row.
        if (!lines.empty() && lines.back().bottom == y - 1) {
            InkLine& line = lines.back();
            line.bottom = y;
            line.left = std::min(line.left, left);
            line.right = std::max(line.right, right);
        } else {
            lines.push_back({y, y, left, right});
        }
    }
    return lines;
}

QRect globalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// A job list whose current batch holds `done` jobs done, `waiting` waiting for
// the user, `attention` needing attention, `failed` failed and `active` still
// queued, in memory.
std::unique_ptr<JobCenter> batchOf(int done, int waiting, int attention, int failed, int active) {
    auto center = std::make_unique<JobCenter>(std::nullopt);
    const int size = done + waiting + attention + failed + active;
    const auto ids = center->enqueue(SyncJob::Kind::app, std::vector<std::string>(static_cast<std::size_t>(size), "App"));
    // Walks through the ids across all four loops, so no job gets two outcomes. What is left over
    // stays queued: batchOf(1, 1, 0, 0, 1) finishes ids[0], leaves ids[1] waiting and does not
    // touch ids[2].
    int next = 0;
    for (int i = 0; i < done; ++i) center->finish(ids[next++], SyncJob::State::done, "Installed");
    for (int i = 0; i < waiting; ++i)
        center->wait(ids[next++], "Install it yourself", {SyncJob::OfficialSource::Kind::webSearch, "com.example.app", "App", std::nullopt});
    for (int i = 0; i < attention; ++i) center->finish(ids[next++], SyncJob::State::attention, "Finish by hand");
    for (int i = 0; i < failed; ++i) center->finish(ids[next++], SyncJob::State::failed, "Failed");
    return center;
}

// Every summary the job list gives, with numbers of one and three digits
// (the list keeps 300 jobs; 999 and beyond as well): in the 300-wide
// panel the summary is drawn whole, beside "Last sync" while it fits there
// and on a second line when it doesn't, inside the panel's edge and clear of
// every other part of the panel.
TEST_F(MenuBarPanelTest, TheBatchSummaryIsDrawnWholeForEverySummaryTheJobsGive) {
    open();
    model->report = report(3, 2, true, {3});
    QLabel* summary = panel->batchSummary();
    QLabel* heading = panel->batchHeading();

    // Set in the interface font, whose digits are already of one width.
    const QFontMetricsF digits(summary->font());
    // Digits of one width let the 1 and 100 used below stand for other numbers of one and three
    // digits.
    for (char digit = '1'; digit <= '9'; ++digit) {
        EXPECT_EQ(digits.horizontalAdvance(QLatin1Char(digit)), digits.horizontalAdvance(QLatin1Char('0'))) << digit;
    }
    EXPECT_EQ(QFontInfo(summary->font()).family(), QFontInfo(heading->font()).family());
    EXPECT_FALSE(QFontInfo(summary->font()).fixedPitch());

    // A failed ASSERT in here returns from the lambda alone, so the summaries after it are still
    // checked.
    const auto check = [&](const std::string& text) {
        SCOPED_TRACE(text);
        ASSERT_EQ(summary->text().toStdString(), text);
        // Qt applies a changed layout through a posted event; until that is handled the label can
        // have its old geometry.
        QCoreApplication::processEvents();
        ASSERT_TRUE(visible(panel->batchRow()));
        const QFontMetrics metrics(summary->font());
        const int spacing = metrics.lineSpacing();
        const QRect area = summary->contentsRect();
        EXPECT_LE(summary->heightForWidth(summary->width()), summary->height()) << "as tall as its lines";
        const QRect needed = metrics.boundingRect(area, Qt::TextWordWrap | int(summary->alignment()), summary->text());
        EXPECT_TRUE(area.contains(needed)) << "its wrapped lines fit its box";

        // Inside the panel's margins, on the batch row, over nothing else.
        const QRect shown = globalRect(summary);
        const QMargins margins = panel->layout()->contentsMargins();
        EXPECT_TRUE(globalRect(panel.get()).marginsRemoved(margins).contains(shown));
        EXPECT_TRUE(globalRect(panel->batchRow()).contains(shown));
        // findChildren goes down through all levels. The summary's ancestors have to overlap it,
        // and hidden or empty widgets cover nothing, so those are passed over.
        for (QWidget* other : panel->findChildren<QWidget*>()) {
            if (other == summary || other->isAncestorOf(summary) || !other->isVisible() || other->size().isEmpty())
                continue;
            EXPECT_FALSE(globalRect(other).intersects(shown))
                << other->metaObject()->className() << " " << testkit::textOf(other).toStdString();
        }

        // Drawn whole: one line where it fits beside the heading, else two,
        // together as wide as the text.
        EXPECT_LE(shown.left() - globalRect(heading).right(), 12) << "all the room beside the heading";
        // The text fits on one line if its advance is no more than the label's width; otherwise
        // exactly two runs of ink are expected, so a third line would fail too.
        const int lines = metrics.horizontalAdvance(summary->text()) <= area.width() ? 1 : 2;
        const std::vector<InkLine> drawn = panelInkLines(summary);
        ASSERT_EQ(drawn.size(), static_cast<std::size_t>(lines));
        EXPECT_GE(summary->height(), lines * spacing);
        int inked = 0;
        for (const InkLine& line : drawn) inked += line.right - line.left + 1;
        // The space at the line break isn't drawn, so its width is taken off the expected total.
        // Ink also differs a little from the advance because of the spacing around letters, hence
        // the 3 pixels allowed for each line.
        const int space = lines == 2 ? metrics.horizontalAdvance(QLatin1Char(' ')) : 0;
        EXPECT_NEAR(inked, metrics.horizontalAdvance(summary->text()) - space, 3 * lines) << "nothing cut off";
        // The first line sits on the heading's line.
        EXPECT_NEAR(globalRect(summary).top(), globalRect(heading).top(), 1);
    };

    // Through the app's own job list first.
    JobCenter& jobs = model->jobs();
    // These jobs reach the panel through the model, with no call to showBatch. Each of the three
    // ends up in a different state, so the summary has three parts.
    const auto ids = jobs.enqueue(SyncJob::Kind::app, {"A", "B", "C"});
    jobs.finish(ids[0], SyncJob::State::done, "Installed");
    jobs.wait(ids[1], "Install it yourself", {SyncJob::OfficialSource::Kind::webSearch, "com.example.b", "B", std::nullopt});
    jobs.finish(ids[2], SyncJob::State::attention, "Finish by hand");
    check("1 done, 1 waiting for you, 1 need attention");

    std::set<std::string> seen;
    // Five counts of three values make 243 combinations, less the empty one skipped below. Where
    // combinations give the same text, seen lets it be drawn and measured just once.
    const int counts[] = {0, 1, 100};
    for (int done : counts)
        for (int waiting : counts)
            for (int attention : counts)
                for (int failed : counts)
                    for (int active : counts) {
                        if (done + waiting + attention + failed + active == 0) continue;
                        const auto center = batchOf(done, waiting, attention, failed, active);
                        const std::string text = center->batchSummary();
                        if (!seen.insert(text).second) continue;
                        panel->showBatch(*center);
                        check(text);
                    }
    // The largest of these have 2997 jobs. The last job of batchOf(1998, 0, 0, 0, 1) stays queued,
    // so that batch is still under way. The loop takes references because a unique_ptr can't be
    // copied out of an initializer list.
    for (const auto& wide : {batchOf(999, 999, 999, 0, 0), batchOf(999, 0, 500, 499, 0), batchOf(1998, 0, 0, 0, 1),
                             batchOf(999, 999, 0, 999, 0)}) {
        panel->showBatch(*wide);
        check(wide->batchSummary());
    }
    // Guards against the loops passing with hardly anything checked, as would happen if the
    // summaries collapsed into a few texts.
    EXPECT_GT(seen.size(), 60u);
}

TEST_F(MenuBarPanelTest, TheAutoSyncLineReadsTheControllerInOrder) {
    open();
    AutoSyncController& sync = model->autoSync();
    struct Case {
        bool available, paused, running;
        int enabled;
        const char* text;
        const char* symbol;
    };
    // Availability is looked at first, then the pause, then whether sync is running. The first
    // case is unavailable but also paused and running, and only the iCloud Drive message may show.
    // The number is that of enabled rows, so 3 rows with 2 enabled read 2 item(s).
    const Case cases[] = {
        {false, true, true, 2, "Auto-sync off: iCloud Drive not available", "icloud"},
        {true, true, false, 2, "Auto-sync paused", "icloud.slash"},
        {true, false, false, 2, "Auto-sync idle", "icloud.slash"},
        {true, false, true, 2, "Auto-syncing 2 item(s) via iCloud", "icloud"},
        {true, false, true, 0, "Auto-syncing 0 item(s) via iCloud", "icloud"},
    };
    for (const Case& c : cases) {
        std::vector<AutoSyncController::ItemRow> rows;
        for (int i = 0; i < 3; ++i) rows.push_back({"area" + std::to_string(i), "Area", i < c.enabled, false, {}, false});
        sync.rows = rows;
        sync.iCloudAvailable = c.available;
        sync.isPaused = c.paused;
        sync.isRunning = c.running;
        EXPECT_EQ(panel->autoSyncLabel()->text(), c.text);
        EXPECT_STREQ(panel->autoSyncSymbol(), c.symbol) << c.text;
    }
}

TEST_F(MenuBarPanelTest, TheSpinnerShowsWhileComparingAndUpdatesSaySoPlainly) {
    open();
    EXPECT_FALSE(visible(panel->spinner()));
    model->isRefreshing = true;
    EXPECT_TRUE(visible(panel->spinner()));
    model->isRefreshing = false;
    EXPECT_FALSE(visible(panel->spinner()));

    auto* updates = testkit::find<QPushButton>("menu.checkForUpdates", panel.get());
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->text(), "Check for Updates\u2026");
    ASSERT_TRUE(click(updates));
    QMessageBox* box = nullptr;
    // The box is looked for among all top-level widgets while events are processed, so it may open
    // after the click has returned. A closed box can still be listed there, hence the test for
    // visibility.
    ASSERT_TRUE(testkit::processUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) box = b;
        }
        return box != nullptr;
    }));
    EXPECT_NE(box->text().indexOf(QLatin1String("no updater")), -1);
    box->close();
}

}  // namespace
}  // namespace quillmere
