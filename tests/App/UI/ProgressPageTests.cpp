#include "App/Core/Jobs/JobCenter.hpp"
#include "App/UI/ProgressPage.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using S = SyncJob::State;
using testkit::click;
using testkit::find;
using testkit::findWidget;
using testkit::textOf;

class ProgressPageTest : public testing::Test {
protected:
    testkit::ModelFixture fixture;
    AppModel* model = nullptr;
    std::unique_ptr<ProgressPage> page;

    void open() {
        if (!model) model = &fixture.build();
        page = std::make_unique<ProgressPage>(*model);
        page->resize(700, 500);
        page->show();
    }
    JobCenter& jobs() { return model->jobs(); }
    bool visible(QWidget* widget) { return widget && widget->isVisibleTo(page.get()); }
};

TEST_F(ProgressPageTest, BeforeAnyBatchThereIsNoHeaderAndNothingCounted) {
    open();
    EXPECT_FALSE(visible(page->batchHeader()));
    EXPECT_TRUE(visible(page->emptyState()));
    EXPECT_FALSE(visible(page->jobList()));
    EXPECT_EQ(textOf("progress.counts", page.get()), "0 done \u00B7 0 need you \u00B7 0 failed");
    EXPECT_NE(testkit::findButtonByText("Clear Finished", page.get()), nullptr);
}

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
    EXPECT_EQ(bear->progressBar()->maximum(), 0);
    jobs().finish(ids[0], S::failed, "couldn't run brew");
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(before->stateLabel()->text(), "Failed");
    EXPECT_EQ(textOf("progress.counts", page.get()), "1 done \u00B7 0 need you \u00B7 1 failed");
}

TEST_F(ProgressPageTest, AWaitingJobOffersItsOfficialSourceOnlyWhileWaiting) {
    open();
    const auto ids = jobs().enqueue(SyncJob::Kind::app, {"Tower", "Loose"});
    jobs().wait(ids[0], "Download it from the developer, then it shows up here",
                {SyncJob::OfficialSource::Kind::developerSite, "com.example.tower", "Tower", "https://example.com/tower"});
    auto* open = find<QPushButton>("job:Tower:open", page.get());
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(visible(open));
    EXPECT_EQ(open->text(), "Get from the developer");
    EXPECT_EQ(find<JobRow>("job:Tower", page.get())->stateLabel()->text(), "Waiting for you");
    EXPECT_EQ(textOf("progress.summary", page.get()), "1 of 2 done") << "waiting counts as finished";

    ASSERT_TRUE(click(open));
    // Said once the opener has taken the address.
    ASSERT_TRUE(fixture.main->runUntil([&] { return !model->activity().empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(model->activity().front().text, "Opened Tower's developer site");

    jobs().finish(ids[0], S::done, "Tower is installed");
    EXPECT_EQ(findWidget("job:Tower:open", page.get()), nullptr);
    EXPECT_FALSE(visible(find<JobRow>("job:Tower", page.get())->openButton()));
}

TEST_F(ProgressPageTest, SourceButtonsAreLabelledByKind) {
    using K = SyncJob::OfficialSource::Kind;
    EXPECT_EQ(ProgressPage::sourceButtonLabel(K::appStore), "Open in App Store");
    EXPECT_EQ(ProgressPage::sourceButtonLabel(K::developerSite), "Get from the developer");
    EXPECT_EQ(ProgressPage::sourceButtonLabel(K::webSearch), "Search the web");
    EXPECT_STREQ(ProgressPage::kindSymbol(SyncJob::Kind::homebrew), "terminal");
    EXPECT_STREQ(ProgressPage::kindSymbol(SyncJob::Kind::settings), "slider.horizontal.3");
}

TEST_F(ProgressPageTest, ASettingsJobNeedingAttentionShowsItsDetailAndTheSettingsLink) {
    open();
    const auto ids = jobs().enqueue(SyncJob::Kind::settings, {"Trackpad"});
    jobs().start(ids[0], "Applying\u2026");
    jobs().finish(ids[0], S::attention, "1 setting didn't take: Tap to click",
                  "x-apple.systempreferences:com.apple.Trackpad-Settings.extension");
    auto* row = find<JobRow>("job:Trackpad", page.get());
    EXPECT_EQ(row->stateLabel()->text(), "Needs you");
    EXPECT_TRUE(visible(row->detailLabel()));
    EXPECT_TRUE(visible(row->settingsButton()));
    EXPECT_EQ(row->settingsButton()->text(), "Open System Settings");
    EXPECT_EQ(textOf("progress.summary", page.get()), "0 of 1 done, 1 need attention");
    EXPECT_EQ(page->heading()->text(), "Last sync");
}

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
    EXPECT_TRUE(jobs().jobs().empty());
    EXPECT_FALSE(visible(page->batchHeader()));
    EXPECT_TRUE(visible(page->emptyState()));
}

TEST_F(ProgressPageTest, AfterARestartOldJobsShowWithoutAHeader) {
    {
        std::filesystem::create_directories(fixture.home.support());
        JobCenter earlier(fixture.home.support());
        const auto ids = earlier.enqueue(SyncJob::Kind::tools, {"Terminal tools", "Pixelmator"});
        earlier.start(ids[0], "Running brew bundle\u2026");
        earlier.start(ids[1], "x");
        earlier.finish(ids[1], S::done, "Installed");
    }
    open();
    EXPECT_FALSE(visible(page->batchHeader()));
    auto* row = find<JobRow>("job:Terminal tools", page.get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->stateLabel()->text(), "Failed");
    EXPECT_EQ(row->detailLabel()->text(), "Interrupted (Quillmere quit before it finished)");
    EXPECT_EQ(textOf("progress.counts", page.get()), "1 done \u00B7 0 need you \u00B7 1 failed");
}

TEST_F(ProgressPageTest, OutsideTextIsShownPlainAndTimesHaveNoDate) {
    open();
    const auto ids = jobs().enqueue(SyncJob::Kind::app, {"<b>Evil</b>"});
    jobs().start(ids[0], "<img src=x>");
    auto* row = find<JobRow>("job:<b>Evil</b>", page.get());
    ASSERT_NE(row, nullptr);
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(row->detailLabel()->text(), "<img src=x>");
    const QString time = row->timeLabel()->text();
    EXPECT_EQ(time, ProgressPage::timeOfDay(jobs().jobs().front().created));
    EXPECT_FALSE(time.contains(QLatin1String("2026"))) << time.toStdString();
    EXPECT_EQ(time.count(QLatin1Char(':')), 2) << "hours, minutes and seconds: " << time.toStdString();
}

}  // namespace
}  // namespace quillmere
