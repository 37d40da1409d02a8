/*
 * These tests put jobs through a `JobCenter` and read back what `ProgressPage` shows for them: the
 * batch header, the counts, one row per job and each row's detail text. `open()` has to come first
 * in a test, because it builds the model that `jobs()` reaches into and the page that the widgets
 * are looked up in. The later tests are about details too long for a row. They compare the lines
 * drawn, the label's full text and the tooltip, and wait for the layout to settle before measuring
 * anything.
 */
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/UI/ProgressPage.hpp"
#include "App/UI/Widgets/LineLimitedLabel.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere {
namespace {

using S = SyncJob::State;
using testkit::click;
using testkit::find;
using testkit::findWidget;
using testkit::textOf;

// A single QChar, so the checks below can strip it with `chop(1)` or `chopped(1)` and count it as
// one character of a tooltip's length.
constexpr QChar detailEllipsis(0x2026);

// What a failed `brew bundle` says: many lines, each shorter than a row.
const QString brewFailure = QStringLiteral(
    "Error: Failed to download resource \"wget\"\n"
    "Download failed: https://ghcr.io/v2/homebrew/core/wget/blobs/sha256:4f1e\n"
    "curl: (22) The requested URL returned error: 404\n"
    "==> Fetching openssl@3\n"
    "==> Downloading https://ghcr.io/v2/homebrew/core/openssl/3/manifests/3.3.1\n"
    "Already downloaded: /Users/sam/Library/Caches/Homebrew/openssl@3.bottle.tar.gz\n"
    "==> Installing wget dependency: libidn2\n"
    "Error: An exception occurred within a child process:\n"
    "  DownloadError: Failed to download resource \"wget\"\n"
    "Installing wget has failed!\n"
    "Homebrew Bundle failed! 1 Brewfile dependency failed to install.\n"
    "brew bundle exited with status 1");

// One paragraph far longer than four lines of a row: it wraps, with no breaks.
QString longParagraph() {
    // Twelve sentences of 81 or 82 characters joined by spaces come to 986 characters once
    // trimmed. There is no line break in them, so any line end a label shows comes from wrapping.
    QString text;
    for (int i = 1; i <= 12; ++i) {
        text += QStringLiteral("Step %1 of the cask's installer could not finish because the download was refused. ")
                    .arg(i);
    }
    return text.trimmed();
}

// Holds one model and one page per test. The page is declared after the fixture, so it is
// destroyed first, while the model it was given still exists.
class ProgressPageTest : public testing::Test {
protected:
    testkit::ModelFixture fixture;
    // Null until `open()` runs, so `jobs()` must not be called before that.
    AppModel* model = nullptr;
    std::unique_ptr<ProgressPage> page;

    void open() {
        // The model is built at most once: a second `open()` in the same test would replace the
        // page but keep the model and its jobs.
        if (!model) model = &fixture.build();
        page = std::make_unique<ProgressPage>(*model);
        // A fixed size gives the label a repeatable width. The wrapping tests depend on it, and
        // the narrowing test returns to exactly this size.
        page->resize(700, 500);
        page->show();
    }
    JobCenter& jobs() { return model->jobs(); }
    // Asks whether the widget would show if the page does, so the page's own state on the desktop
    // doesn't matter. A null widget counts as not visible, which means
    // `EXPECT_FALSE(visible(...))` also passes for a widget that does not exist.
    bool visible(QWidget* widget) { return widget && widget->isVisibleTo(page.get()); }

    // The detail label of a job that failed with `detail`, once its row is
    // laid out (the label as tall as its lines at its width).
    QLabel* failedDetail(const std::string& title, const QString& detail) {
        // Takes the job through enqueue, start and finish, then finds its row by the name "job:"
        // plus the title. Tests that call this more than once on a page give a new title each
        // time, so that the lookup can't meet an earlier row.
        const auto ids = jobs().enqueue(SyncJob::Kind::tools, {title});
        jobs().start(ids[0], "brew bundle install");
        jobs().finish(ids[0], S::failed, detail.toStdString());
        auto* row = find<JobRow>(QStringLiteral("job:") + QString::fromStdString(title), page.get());
        // A missing row is reported as null, so callers check the label before using it.
        if (!row) return nullptr;
        QLabel* label = row->detailLabel();
        settled(label);
        return label;
    }
    // Waits until the label's height is the one its text needs at its present width. After a
    // resize, wait for the new width first: the old geometry already meets this condition, and the
    // wait would end at once.
    static void settled(QLabel* label) {
        EXPECT_TRUE(testkit::processUntil([&] {
            return label->isVisible() && label->width() > 0 && label->height() == label->heightForWidth(label->width());
        }));
        // One more turn of the event loop delivers what the last layout pass posted, before the
        // caller reads lines or hovers.
        QCoreApplication::processEvents();
    }
};

// A detail too long for a row: four whole lines, the last ending in "…",
// each within the label's width, starting as the detail starts; all of it in
// the tooltip and in the label's text.
void expectDetailCutToFourLines(QLabel* label, const QString& detail) {
    // A failed ASSERT returns from this helper only; the test that called it carries on.
    ASSERT_NE(label, nullptr);
    testkit::expectWholeLinesDrawn(label, JobRow::detailLines);
    auto* limited = qobject_cast<LineLimitedLabel*>(label);
    ASSERT_NE(limited, nullptr);
    const QStringList lines = limited->shownLines();
    ASSERT_EQ(lines.size(), JobRow::detailLines);
    EXPECT_TRUE(lines.last().endsWith(detailEllipsis)) << lines.last().toStdString();
    for (const QString& line : lines) {
        // The last line is measured with its "…" included, so the cut has to leave room for that
        // character too.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << line.toStdString();
    }
    // Only the first line is compared here, because what stands between two shown lines differs: a
    // newline in Homebrew's output, a space in a wrapped paragraph. The tests that know which it
    // is check the other lines.
    EXPECT_TRUE(detail.startsWith(lines.first())) << lines.first().toStdString();
    // The cut affects what is drawn, not what is stored: `text()` still returns the whole detail.
    EXPECT_EQ(label->text(), detail);
    const std::optional<QString> tip = testkit::shownToolTip(label);
    ASSERT_TRUE(tip.has_value()) << "the whole detail is in reach";
    EXPECT_EQ(tip->toStdString(), detail.toStdString());
}

// A tooltip that leaves some of `text` out: wholly on its screen, with no
// more lines than the screen holds at the tip's line spacing (a few spare for
// its frame), no more characters than any tooltip here, showing the start of
// the text as written and then "…".
void expectCutTipOnScreen(const testkit::ShownTip& tip, const QString& text) {
    EXPECT_TRUE(tip.screen.contains(tip.geometry))
        << "tip at " << tip.geometry.y() << " and " << tip.geometry.height() << " tall on a screen of "
        << tip.screen.height();
    const int spacing = QFontMetrics(tip.font).lineSpacing();
    // With a screen 800 high and a line spacing of 16, this is 800 / 16 - 2 = 48 lines, so the tip
    // may be at most 768 tall.
    const int roomFor = tip.screen.height() / spacing - 2;
    // Newlines separate lines, so the count is one more than the newlines. This sees only breaks
    // in the text; the height check after it also catches lines that came from wrapping.
    EXPECT_LE(tip.text.count(QLatin1Char('\n')) + 1, roomFor) << "lines written";
    EXPECT_LE(tip.geometry.height(), roomFor * spacing) << "lines drawn";
    // The closing "…" is counted, which leaves at most 2000 characters of the text itself.
    EXPECT_LE(tip.text.size(), 2001);
    ASSERT_TRUE(tip.text.endsWith(detailEllipsis));
    // Without its "…" the tip must be an exact start of the text, so dropped or altered characters
    // in the middle would fail here.
    EXPECT_TRUE(text.startsWith(tip.text.chopped(1))) << tip.text.right(40).toStdString();
}

TEST_F(ProgressPageTest, BeforeAnyBatchThereIsNoHeaderAndNothingCounted) {
    open();
    EXPECT_FALSE(visible(page->batchHeader()));
    EXPECT_TRUE(visible(page->emptyState()));
    EXPECT_FALSE(visible(page->jobList()));
    // The counts are shown even with no jobs at all, as zeros rather than as an empty label.
    EXPECT_EQ(textOf("progress.counts", page.get()), "0 done \u00B7 0 need you \u00B7 0 failed");
    EXPECT_NE(testkit::findButtonByText("Clear Finished", page.get()), nullptr);
}

// Puts three jobs in three different states, half done, done and still queued, so that one page
// shows how each looks and how they add up.
TEST_F(ProgressPageTest, ABatchShowsItsSummaryBarAndOneRowPerJob) {
    open();
    const auto ids = jobs().enqueue(SyncJob::Kind::app, {"Pixelmator", "Things", "Bear"});
    jobs().start(ids[0], "Downloading\u2026");
    jobs().progress(ids[0], 0.5, "Downloading\u2026");
    jobs().start(ids[1], "Installing\u2026");
    jobs().finish(ids[1], S::done, "Installed");

    EXPECT_TRUE(visible(page->batchHeader()));
    EXPECT_FALSE(visible(page->emptyState()));
    EXPECT_EQ(page->heading()->text(), "Syncing\u2026");
    EXPECT_EQ(textOf("progress.summary", page.get()), "1 of 3 done");
    // The value matches the mean of the three jobs, (0.5 + 1 + 0) / 3 = 0.5, on the scale of 1000
    // that the rows' bars use.
    EXPECT_EQ(find<QProgressBar>("progress.overall", page.get())->value(), 500);

    auto* running = find<JobRow>("job:Pixelmator", page.get());
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->stateLabel()->text(), "In progress");
    EXPECT_TRUE(visible(running->progressBar()));
    EXPECT_EQ(running->progressBar()->maximum(), 1000);
    EXPECT_EQ(running->progressBar()->value(), 500);
    auto* done = find<JobRow>("job:Things", page.get());
    EXPECT_EQ(done->stateLabel()->text(), "Done");
    EXPECT_FALSE(visible(done->progressBar()));
    EXPECT_EQ(done->detailLabel()->text(), "Installed");
    EXPECT_EQ(find<JobRow>("job:Bear", page.get())->stateLabel()->text(), "Queued");
    EXPECT_FALSE(visible(find<JobRow>("job:Bear", page.get())->detailLabel())) << "empty detail";

    // The row is updated in place, not rebuilt.
    QPointer<JobRow> before = running;
    jobs().start(ids[2], "Starting\u2026");  // running without a fraction: an indeterminate bar
    auto* bear = find<JobRow>("job:Bear", page.get());
    // A QProgressBar whose minimum and maximum are both 0 draws a busy indicator instead of a
    // share.
    EXPECT_EQ(bear->progressBar()->maximum(), 0);
    jobs().finish(ids[0], S::failed, "couldn't run brew");
    // QPointer becomes null when its widget is deleted, so a page that rebuilt its rows would fail
    // here rather than leave a dangling pointer.
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(before->stateLabel()->text(), "Failed");
    // Bear is running at this point and falls under none of the three counts.
    EXPECT_EQ(textOf("progress.counts", page.get()), "1 done \u00B7 0 need you \u00B7 1 failed");
}

TEST_F(ProgressPageTest, AWaitingJobOffersItsOfficialSourceOnlyWhileWaiting) {
    open();
    // "Loose" is never started. It stays queued, so the summary has a second job that is not
    // finished.
    const auto ids = jobs().enqueue(SyncJob::Kind::app, {"Tower", "Loose"});
    jobs().wait(ids[0], "Download it from the developer, then it shows up here",
                {SyncJob::OfficialSource::Kind::developerSite, "com.example.tower", "Tower", "https://example.com/tower"});
    auto* open = find<QPushButton>("job:Tower:open", page.get());
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(visible(open));
    EXPECT_EQ(open->text(), "Get from the developer");
    EXPECT_EQ(find<JobRow>("job:Tower", page.get())->stateLabel()->text(), "Waiting for you");
    // Tower alone makes up the 1, although it is waiting and not done; Loose is the other of the
    // 2.
    EXPECT_EQ(textOf("progress.summary", page.get()), "1 of 2 done") << "waiting counts as finished";

    // The click only begins the opening. The activity entry arrives later through the fixture's
    // executor, so the test has to run that executor; the 30 seconds are a limit for failure, not
    // a delay.
    ASSERT_TRUE(click(open));
    // Said once the opener has taken the address.
    ASSERT_TRUE(fixture.main->runUntil([&] { return !model->activity().empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(model->activity().front().text, "Opened Tower's developer site");

    jobs().finish(ids[0], S::done, "Tower is installed");
    // Once the job is done the button can't be found by its name, and the row's `openButton()` is
    // either null or hidden, both of which `visible()` reports as false.
    EXPECT_EQ(findWidget("job:Tower:open", page.get()), nullptr);
    EXPECT_FALSE(visible(find<JobRow>("job:Tower", page.get())->openButton()));
}

TEST_F(ProgressPageTest, SourceButtonsAreLabelledByKind) {
    using K = SyncJob::OfficialSource::Kind;
    // Labels and symbols come from static functions, so this test needs neither a model nor a
    // page.
    EXPECT_EQ(ProgressPage::sourceButtonLabel(K::appStore), "Open in App Store");
    EXPECT_EQ(ProgressPage::sourceButtonLabel(K::developerSite), "Get from the developer");
    EXPECT_EQ(ProgressPage::sourceButtonLabel(K::webSearch), "Search the web");
    // `kindSymbol` gives a C string; EXPECT_STREQ compares the characters, where EXPECT_EQ would
    // compare pointers.
    EXPECT_STREQ(ProgressPage::kindSymbol(SyncJob::Kind::homebrew), "terminal");
    EXPECT_STREQ(ProgressPage::kindSymbol(SyncJob::Kind::settings), "slider.horizontal.3");
}

TEST_F(ProgressPageTest, ASettingsJobNeedingAttentionShowsItsDetailAndTheSettingsLink) {
    open();
    const auto ids = jobs().enqueue(SyncJob::Kind::settings, {"Trackpad"});
    jobs().start(ids[0], "Applying\u2026");
    // The last argument is the address of a settings pane; with it, the finished row offers the
    // button checked below.
    jobs().finish(ids[0], S::attention, "1 setting didn't take: Tap to click",
                  "x-apple.systempreferences:com.apple.Trackpad-Settings.extension");
    auto* row = find<JobRow>("job:Trackpad", page.get());
    EXPECT_EQ(row->stateLabel()->text(), "Needs you");
    EXPECT_TRUE(visible(row->detailLabel()));
    EXPECT_TRUE(visible(row->settingsButton()));
    EXPECT_EQ(row->settingsButton()->text(), "Open System Settings");
    // A job that needs attention is left out of the done number and named separately, unlike a
    // waiting job, which the summary counts as done.
    EXPECT_EQ(textOf("progress.summary", page.get()), "0 of 1 done, 1 need attention");
    // Nothing is queued or running any more, so the heading has moved on from "Syncing…" even
    // though the job did not succeed.
    EXPECT_EQ(page->heading()->text(), "Last sync");
}

// Follows two jobs from unfinished to finished. One ends done and the other failed, which shows
// that a failure is cleared as well.
TEST_F(ProgressPageTest, ClearFinishedIsOnlyForFinishedJobsAndTakesTheHeaderWithThem) {
    open();
    const auto ids = jobs().enqueue(SyncJob::Kind::app, {"A", "B"});
    jobs().start(ids[0], "Working\u2026");
    EXPECT_FALSE(page->clearButton()->isEnabled()) << "only queued and running jobs";
    EXPECT_EQ(textOf("progress.counts", page.get()), "0 done \u00B7 0 need you \u00B7 0 failed");

    jobs().finish(ids[0], S::done, "Installed");
    jobs().start(ids[1], "Working\u2026");
    jobs().finish(ids[1], S::failed, "couldn't download");
    ASSERT_TRUE(page->clearButton()->isEnabled());
    ASSERT_TRUE(click(page->clearButton()));
    // Clearing takes the jobs out of the `JobCenter` itself, not just their rows off the page.
    EXPECT_TRUE(jobs().jobs().empty());
    EXPECT_FALSE(visible(page->batchHeader()));
    EXPECT_TRUE(visible(page->emptyState()));
}

TEST_F(ProgressPageTest, AfterARestartOldJobsShowWithoutAHeader) {
    {
        // The model, which is built later in `open()`, has not prepared this folder yet, so the
        // test creates it for the first center to use.
        std::filesystem::create_directories(fixture.home.support());
        // Stands for the previous run of the app. It works on the same support folder and is
        // destroyed at the end of this block, before `open()` builds the model that picks up its
        // jobs.
        JobCenter earlier(fixture.home.support());
        const auto ids = earlier.enqueue(SyncJob::Kind::tools, {"Terminal tools", "Pixelmator"});
        // This job is left running on purpose. The next center finds it unfinished and turns it
        // into a failure with an "Interrupted" detail, while the finished job keeps its state.
        earlier.start(ids[0], "Running brew bundle\u2026");
        earlier.start(ids[1], "x");
        earlier.finish(ids[1], S::done, "Installed");
    }
    open();
    // The header belongs to a batch enqueued in this run; jobs carried over from an earlier one
    // get rows and counts only.
    EXPECT_FALSE(visible(page->batchHeader()));
    auto* row = find<JobRow>("job:Terminal tools", page.get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->stateLabel()->text(), "Failed");
    EXPECT_EQ(row->detailLabel()->text(), "Interrupted (Quillmere quit before it finished)");
    EXPECT_EQ(textOf("progress.counts", page.get()), "1 done \u00B7 0 need you \u00B7 1 failed");
}

TEST_F(ProgressPageTest, ALongDetailShowsFourWholeLinesEndingInAnEllipsisAndAllOfItInItsTooltip) {
    open();
    {
        SCOPED_TRACE("Homebrew's many lines");
        QLabel* label = failedDetail("Terminal tools", brewFailure);
        expectDetailCutToFourLines(label, brewFailure);
        // No line here needs wrapping at this width, so the shown lines can be compared with the
        // written ones one to one.
        const QStringList written = brewFailure.split(QLatin1Char('\n'));
        const QStringList lines = qobject_cast<LineLimitedLabel*>(label)->shownLines();
        ASSERT_EQ(lines.size(), JobRow::detailLines);
        EXPECT_EQ(lines.mid(0, 3), written.mid(0, 3)) << "its own lines, as written";
        // The fourth written line is whole and only gains the mark, giving "==> Fetching
        // openssl@3…", because more lines follow it.
        EXPECT_EQ(lines.last(), written.at(3) + detailEllipsis);
    }
    {
        SCOPED_TRACE("one long paragraph");
        const QString paragraph = longParagraph();
        QLabel* label = failedDetail("Pixelmator", paragraph);
        expectDetailCutToFourLines(label, paragraph);
        // Wrapping drops the space at each line end. Joining with spaces puts it back, and once
        // the "…" is off, the result must be a start of the paragraph.
        QString shown = qobject_cast<LineLimitedLabel*>(label)->shownLines().join(QLatin1Char(' '));
        shown.chop(1);
        EXPECT_TRUE(paragraph.startsWith(shown)) << shown.toStdString();
    }
    {
        // Output that runs on for pages: the tooltip holds as much of it as
        // the screen does, and says it goes on.
        SCOPED_TRACE("pages of output");
        QString output;
        // Stops at the first line that reaches 6000 characters: 143 lines, far more text than the
        // 2000 characters a tip may hold.
        for (int line = 1; output.size() < 6000; ++line) {
            output += QStringLiteral("==> Fetching dependency %1 of the formula\n").arg(line);
        }
        // Drops the final newline, so that the output does not end in an empty line.
        output.chop(1);
        QLabel* label = failedDetail("Everything", output);
        ASSERT_NE(label, nullptr);
        testkit::expectWholeLinesDrawn(label, JobRow::detailLines);
        EXPECT_EQ(label->text(), output);
        const std::optional<testkit::ShownTip> tip = testkit::shownTip(label);
        ASSERT_TRUE(tip.has_value());
        expectCutTipOnScreen(*tip, output);
    }
    {
        // One paragraph of pages: the tooltip holds as much as any other
        // tooltip here, and says it goes on.
        SCOPED_TRACE("a paragraph of pages");
        // Seven copies of the 986-character paragraph with spaces between them come to 6908
        // characters, without a single newline.
        QString paragraph;
        while (paragraph.size() < 6000) paragraph += longParagraph() + QLatin1Char(' ');
        paragraph = paragraph.trimmed();
        QLabel* label = failedDetail("Everything else", paragraph);
        ASSERT_NE(label, nullptr);
        const std::optional<testkit::ShownTip> tip = testkit::shownTip(label);
        ASSERT_TRUE(tip.has_value());
        // With no line breaks to run out of, the tip is cut by its length: exactly 2000 characters
        // and the "…".
        EXPECT_EQ(tip->text.size(), 2001);
        expectCutTipOnScreen(*tip, paragraph);
    }
}

// Homebrew writes a line per bottle: a detail of many short lines has a
// tooltip of as many of them as the screen holds, all of it on the screen.
TEST_F(ProgressPageTest, ADetailOfManyShortLinesHasATooltipThatFitsTheScreen) {
    open();
    QStringList written;
    for (int bottle = 1; bottle <= 150; ++bottle) written << QStringLiteral("Pouring bottle %1").arg(bottle);
    const QString output = written.join(QLatin1Char('\n'));
    QLabel* label = failedDetail("Terminal tools", output);
    ASSERT_NE(label, nullptr);
    testkit::expectWholeLinesDrawn(label, JobRow::detailLines);
    const std::optional<testkit::ShownTip> tip = testkit::shownTip(label);
    ASSERT_TRUE(tip.has_value());
    expectCutTipOnScreen(*tip, output);
    const QStringList lines = tip->text.split(QLatin1Char('\n'));
    // The cut must fall between lines, never inside one. In a tip of 40 lines, the first 39 equal
    // the written ones and the last is "Pouring bottle 40…".
    EXPECT_EQ(lines.mid(0, lines.size() - 1), written.mid(0, lines.size() - 1)) << "whole lines, in order";
    EXPECT_EQ(lines.last(), written.at(lines.size() - 1) + detailEllipsis);
    // Not cut to a few: the screen's worth of them.
    const int screenLines = tip->screen.height() / QFontMetrics(tip->font).lineSpacing();
    // Sets a lower bound beside the upper one in `expectCutTipOnScreen`: where 50 lines fit on the
    // screen, the tip must have from 37 to 48.
    EXPECT_GE(lines.size(), screenLines * 3 / 4);

    // Hovered near the bottom of the screen, the tip goes above the pointer,
    // still whole.
    page->move(0, tip->screen.bottom() - page->height());
    // The move may take effect later, so the test waits until the label really is in the lower
    // half of the screen before it hovers.
    ASSERT_TRUE(testkit::processUntil([&] { return label->mapToGlobal(QPoint(0, 0)).y() > tip->screen.height() / 2; }));
    // Hovers two pixels above the label's bottom edge, which is as low as the pointer can usefully
    // go and still be on it.
    const std::optional<testkit::ShownTip> low = testkit::shownTip(label, QPoint(2, label->height() - 2));
    ASSERT_TRUE(low.has_value());
    // The place of the pointer moves the tip but must not change how much text it holds.
    EXPECT_EQ(low->text, tip->text);
    EXPECT_TRUE(low->screen.contains(low->geometry));
}

TEST_F(ProgressPageTest, AShortDetailShowsWholeWithNoEllipsisOrTooltip) {
    open();
    struct Case {
        const char* title;
        QString detail;
    };
    const Case cases[] = {
        {"Things", QStringLiteral("Installed with Homebrew")},
        {"Bear", QStringLiteral("Downloading\u2026")},  // its own "…" is not a cut
        {"Tower", QStringLiteral("Couldn't install Tower.\nTry again from the Apps page.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QLabel* label = failedDetail(c.title, c.detail);
        ASSERT_NE(label, nullptr);
        const QStringList written = c.detail.split(QLatin1Char('\n'));
        // The expected number of lines comes from the newlines alone, 1, 1 and 2 for the three
        // cases, so a detail that wrapped would fail.
        testkit::expectWholeLinesDrawn(label, static_cast<int>(written.size()));
        EXPECT_EQ(qobject_cast<LineLimitedLabel*>(label)->shownLines(), written);
        EXPECT_EQ(testkit::shownToolTip(label), std::nullopt) << "nothing left out to show";
    }
}

TEST_F(ProgressPageTest, ANarrowerPageCutsTheDetailAgainAtWholeLines) {
    open();
    // Three lines or so across the page; far more than four in a narrow one.
    const QString detail = longParagraph().left(300);
    QLabel* label = failedDetail("Pixelmator", detail);
    ASSERT_NE(label, nullptr);
    const int wide = label->width();
    auto* limited = qobject_cast<LineLimitedLabel*>(label);
    ASSERT_NE(limited, nullptr);
    const QStringList whole = limited->shownLines();
    // The rest of the test means something only if the detail fits at first, so this is an ASSERT.
    ASSERT_LT(whole.size(), JobRow::detailLines) << "the wide page shows it whole";
    EXPECT_FALSE(whole.last().endsWith(detailEllipsis));
    testkit::expectWholeLinesDrawn(label, static_cast<int>(whole.size()));

    page->resize(360, 500);
    // The page loses 340 pixels. If the label takes the whole loss, going from 500 to 160 for
    // example, it ends below the half, 250, that is waited for.
    ASSERT_TRUE(testkit::processUntil([&] { return label->width() < wide / 2; }));
    settled(label);
    expectDetailCutToFourLines(label, detail);

    page->resize(700, 500);
    ASSERT_TRUE(testkit::processUntil([&] { return label->width() == wide; }));
    settled(label);
    // The very same lines come back, so each cut is made from the full text and not from what the
    // narrow page had left.
    EXPECT_EQ(limited->shownLines(), whole);
    testkit::expectWholeLinesDrawn(label, static_cast<int>(whole.size()));
    EXPECT_EQ(testkit::shownToolTip(label), std::nullopt);
}

TEST_F(ProgressPageTest, OutsideTextIsShownPlainAndTimesHaveNoDate) {
    open();
    // The title is markup and also part of the row's object name, so the lookup below works only
    // if the page keeps it exactly as given.
    const auto ids = jobs().enqueue(SyncJob::Kind::app, {"<b>Evil</b>"});
    jobs().start(ids[0], "<img src=x>");
    auto* row = find<JobRow>("job:<b>Evil</b>", page.get());
    ASSERT_NE(row, nullptr);
    // Goes through the row's labels with text in them, so a label added to the row later is
    // covered without changing this test.
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(row->detailLabel()->text(), "<img src=x>");
    const QString time = row->timeLabel()->text();
    // The row shows when the job was created, in the form `timeOfDay` gives it.
    EXPECT_EQ(time, ProgressPage::timeOfDay(jobs().jobs().front().created));
    EXPECT_FALSE(time.contains(QLatin1String("2026"))) << time.toStdString();
    EXPECT_EQ(time.count(QLatin1Char(':')), 2) << "hours, minutes and seconds: " << time.toStdString();
}

}  // namespace
}  // namespace quillmere
