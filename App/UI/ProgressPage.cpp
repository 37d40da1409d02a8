/*
 * Shows sync jobs as rows under a header for the current batch, or a placeholder while there are
 * no jobs. The page observes the job list and the current batch, and a change in either runs
 * update(), which reads everything again from the job center. Rows are matched to jobs by id, and
 * each takes a copy of its job through setJob(). Button clicks only call into the model, so what
 * they change comes back through the observers. The static helpers turn states, kinds and dates
 * into the text, tints and symbols the rows show.
 */
#include "App/UI/ProgressPage.hpp"

#include "App/UI/Widgets/PlainText.hpp"
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/UI/Widgets/AppIcons.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/LineLimitedLabel.hpp"
#include "App/UI/Widgets/TextStyles.hpp"
#include "App/Core/Services/AppServices.hpp"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

using Colours::Tint;

// Scales from the font the widget has now, so two calls on one widget compound: 0.85 twice gives
// about 0.72. The weight is applied after bold and would win if both were given; Normal means
// leave the weight alone.
void scaleFont(QWidget* widget, double factor, bool bold = false, QFont::Weight weight = QFont::Normal) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    if (bold) font.setBold(true);
    if (weight != QFont::Normal) font.setWeight(weight);
    widget->setFont(font);
}

// Fractions become a bar of 1000 steps.
int barValue(double fraction) {
    // NaN would pass through std::clamp unchanged and has no defined rounding, so it is caught
    // first; infinities read as an empty bar too. Otherwise 0.4567 becomes 457, and 1.2 is held at
    // 1000.
    if (!std::isfinite(fraction)) return 0;
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000));
}

}  // namespace

// ---- shared pieces ----


QString ProgressPage::stateText(SyncJob::State state) {
    // A state without a case here ends up as an empty label, so a new state needs its text added.
    switch (state) {
        case SyncJob::State::queued: return QStringLiteral("Queued");
        case SyncJob::State::running: return QStringLiteral("In progress");
        case SyncJob::State::waiting: return QStringLiteral("Waiting for you");
        case SyncJob::State::done: return QStringLiteral("Done");
        case SyncJob::State::attention: return QStringLiteral("Needs you");
        case SyncJob::State::failed: return QStringLiteral("Failed");
    }
    return {};
}

// Running and waiting share blue, so colour alone does not tell them apart; the label from
// stateText() does. A row uses this tint for both its icon and its state label.
Colours::Tint ProgressPage::stateTint(SyncJob::State state) {
    switch (state) {
        case SyncJob::State::queued: return Tint::secondary;
        case SyncJob::State::running:
        case SyncJob::State::waiting: return Tint::blue;
        case SyncJob::State::done: return Tint::green;
        case SyncJob::State::attention: return Tint::orange;
        case SyncJob::State::failed: return Tint::red;
    }
    return Tint::secondary;
}

QColor ProgressPage::stateColour(SyncJob::State state, const QPalette& palette) {
    return Colours::text(stateTint(state), palette);
}

// The names are string literals that live as long as the program, so callers never free them. A
// kind without a case gives an empty name.
const char* ProgressPage::kindSymbol(SyncJob::Kind kind) {
    switch (kind) {
        case SyncJob::Kind::app: return "square.grid.2x2";
        case SyncJob::Kind::tools:
        case SyncJob::Kind::homebrew: return "terminal";
        case SyncJob::Kind::settings: return "slider.horizontal.3";
    }
    return "";
}

QString ProgressPage::sourceButtonLabel(SyncJob::OfficialSource::Kind kind) {
    switch (kind) {
        case SyncJob::OfficialSource::Kind::appStore: return QStringLiteral("Open in App Store");
        case SyncJob::OfficialSource::Kind::developerSite: return QStringLiteral("Get from the developer");
        case SyncJob::OfficialSource::Kind::webSearch: return QStringLiteral("Search the web");
    }
    return {};
}

// The count is read as milliseconds since the epoch and moved to local time before the time of day
// is taken from it.
QString ProgressPage::timeOfDay(Date date) {
    const auto when = QDateTime::fromMSecsSinceEpoch(date.time_since_epoch().count()).toLocalTime();
    const QLocale locale;
    // The locale's short time (its hour style and AM/PM marker), with seconds.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("ss"))) {
        const auto minutes = format.indexOf(QLatin1String("mm"));
        if (minutes >= 0) {
            // Seconds go straight after the minutes, so "HH:mm" becomes "HH:mm:ss" and "h:mm AP"
            // becomes "h:mm:ss AP", with the marker still last.
            format.insert(minutes + 2, QLatin1String(":ss"));
        } else {
            // With no two-digit minutes to attach the seconds to, the locale's long format is used
            // instead.
            format = locale.timeFormat(QLocale::LongFormat);
        }
    }
    return locale.toString(when.time(), format);
}

// Queued, running and waiting jobs fall in none of the three counts, so these need not add up to
// the length of the list: two done, one running and one failed give 2 done, 0 need you and 1
// failed.
std::string ProgressPage::countsText(const std::vector<SyncJob>& jobs) {
    std::size_t done = 0, attention = 0, failed = 0;
    for (const auto& job : jobs) {
        done += job.state == SyncJob::State::done ? 1 : 0;
        attention += job.state == SyncJob::State::attention ? 1 : 0;
        failed += job.state == SyncJob::State::failed ? 1 : 0;
    }
    return std::to_string(done) + " done \u00B7 " + std::to_string(attention) + " need you \u00B7 " +
           std::to_string(failed) + " failed";
}

// The parent owns the box and the box owns what is in it, so the caller only has to place it in a
// layout. An empty description gets no label at all, which keeps the spacing around the title
// even.
QWidget* ProgressPage::makeEmptyState(const char* symbol, const QString& title, const QString& description,
                                      QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* icon = new QLabel(box);
    Colours::paintIcon(icon, symbol, Tint::secondary, 48);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* heading = plainLabel(box, title);
    heading->setAlignment(Qt::AlignCenter);
    scaleFont(heading, 1.4, true);
    column->addWidget(heading);
    if (!description.isEmpty()) {
        auto* text = plainLabel(box, description);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        Colours::paintText(text, Tint::secondary);
        column->addWidget(text);
    }
    column->addStretch(1);
    return box;
}

// ---- job row ----

JobRow::JobRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setFixedWidth(20);
    icon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(icon_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* top = new QHBoxLayout;
    title_ = plainLabel(this);
    // A factor of 1.0 keeps the size, so only the weight changes.
    scaleFont(title_, 1.0, false, QFont::Medium);
    top->addWidget(title_, 1);
    state_ = plainLabel(this);
    scaleFont(state_, 0.85);
    top->addWidget(state_);
    column->addLayout(top);

    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    column->addWidget(bar_);

    // A failure's text (Homebrew's runs to many lines) shows its first lines
    // whole; the label offers all of it as its tooltip, and the Activity
    // entry keeps it whole to select and copy. Not selectable here: a
    // selection could neither be drawn over the cut lines nor reach what
    // they leave out.
    detail_ = new LineLimitedLabel(detailLines, this);
    scaleFont(detail_, 0.85);
    Colours::paintText(detail_, Tint::secondary);
    column->addWidget(detail_);

    open_ = new QPushButton(this);
    column->addWidget(open_, 0, Qt::AlignLeft);
    connect(open_, &QPushButton::clicked, this, [this] {
        // Reads job_ at the click, not when connected, so one connection serves whatever job the
        // row holds by then. The check comes first because the source is optional.
        if (job_.officialSource) model_.openOfficialSource(*job_.officialSource);
    });

    settings_ = new QPushButton(QStringLiteral("Open System Settings"), this);
    column->addWidget(settings_, 0, Qt::AlignLeft);
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (job_.settingsURL) model_.services().openURL(*job_.settingsURL);
    });

    time_ = plainLabel(this);
    scaleFont(time_, 0.78);
    Colours::paintText(time_, Tint::tertiary);
    column->addWidget(time_);
    row->addLayout(column, 1);
}

void JobRow::setJob(const SyncJob& job) {
    // Kept as a copy, since the button handlers need the job long after the caller's reference may
    // have gone.
    job_ = job;
    const QString title = fromStd(job.title);
    // Built from the title, so two jobs with the same title share a name; ProgressPage::row() goes
    // by id instead.
    setObjectName(QStringLiteral("job:") + title);
    setAccessibleName(title);
    const Tint tint = ProgressPage::stateTint(job.state);
    Colours::paintIcon(icon_, ProgressPage::kindSymbol(job.kind), tint, 18);
    title_->setText(title);
    state_->setText(ProgressPage::stateText(job.state));
    Colours::paintText(state_, tint);

    const bool running = job.state == SyncJob::State::running;
    bar_->setVisible(running);
    if (running) {
        if (job.fraction) {
            // The range is set each time because an earlier call without a fraction may have left
            // it at 0 to 0, where a value such as 457 would not fit.
            bar_->setRange(0, 1000);
            bar_->setValue(barValue(*job.fraction));
        } else {
            bar_->setRange(0, 0);  // indeterminate
        }
    }

    detail_->setText(fromStd(job.detail));
    // A hidden label takes no room in the column, so a job with nothing to say gives a shorter
    // row.
    detail_->setVisible(!job.detail.empty());

    // Both parts matter: a source may still be attached when the job is no longer waiting, and the
    // label below reads the source without another check.
    const bool canOpen = job.state == SyncJob::State::waiting && job.officialSource;
    open_->setVisible(canOpen);
    if (canOpen) {
        open_->setText(ProgressPage::sourceButtonLabel(job.officialSource->kind));
        open_->setObjectName(QStringLiteral("job:") + title + QStringLiteral(":open"));
    } else {
        // A hidden button gives up its name, so a search by object name finds it only while it is
        // on offer.
        open_->setObjectName(QString());
    }
    // Unlike the source button, this one depends on the link alone, whatever the job's state.
    settings_->setVisible(job.settingsURL.has_value());
    // Shows when the job finished, or when it was created for as long as it has no finish time.
    time_->setText(ProgressPage::timeOfDay(job.finished.value_or(job.created)));
}

// ---- page ----

ProgressPage::ProgressPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    header_ = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(14, 14, 14, 14);
    headerColumn->setSpacing(6);
    auto* headerRow = new QHBoxLayout;
    heading_ = plainLabel(header_);
    scaleFont(heading_, 1.1, true);
    headerRow->addWidget(heading_);
    headerRow->addStretch(1);
    summary_ = plainLabel(header_);
    summary_->setObjectName(QStringLiteral("progress.summary"));
    useMonospacedDigits(summary_);
    headerRow->addWidget(summary_);
    headerColumn->addLayout(headerRow);
    overall_ = new QProgressBar(header_);
    overall_->setObjectName(QStringLiteral("progress.overall"));
    overall_->setAccessibleName(QStringLiteral("Overall progress"));
    overall_->setRange(0, 1000);
    overall_->setTextVisible(false);
    headerColumn->addWidget(overall_);
    auto* headerBox = new QWidget(this);
    auto* headerBoxColumn = new QVBoxLayout(headerBox);
    headerBoxColumn->setContentsMargins(0, 0, 0, 0);
    headerBoxColumn->setSpacing(0);
    headerBoxColumn->addWidget(header_);
    headerBoxColumn->addWidget(divider(headerBox));
    outer->addWidget(headerBox);
    // From here on header_ means the outer box, so hiding it in update() takes the divider below
    // along with it.
    header_ = headerBox;

    empty_ = makeEmptyState("arrow.down.circle", QStringLiteral("Nothing synced yet"),
                            QStringLiteral("When you install apps, terminal tools or settings from the other Mac, "
                                           "each one shows here with its progress."),
                            this);
    outer->addWidget(empty_, 1);

    list_ = new QWidget(this);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    // rows_ is handed over to be set up here. update() and row() use it without a check, so this
    // has to come before the first update().
    listColumn->addWidget(scrollingRows(list_, QMargins(16, 10, 16, 10), rows_), 1);
    listColumn->addWidget(divider(list_));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 10, 10, 10);
    counts_ = plainLabel(list_);
    counts_->setObjectName(QStringLiteral("progress.counts"));
    scaleFont(counts_, 0.85);
    Colours::paintText(counts_, Tint::secondary);
    footer->addWidget(counts_);
    footer->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("Clear Finished"), list_);
    // Nothing is redrawn here: the page follows when the job list reports its change.
    connect(clear_, &QPushButton::clicked, this, [this] { model_.jobs().clearFinished(); });
    footer->addWidget(clear_);
    listColumn->addLayout(footer);
    outer->addWidget(list_, 1);

    // The header depends on the batch and the rest on the jobs, so both are watched. The callbacks
    // capture this, which is why the subscriptions are kept as a member of the page.
    jobChanges_ += model_.jobs().jobs.observe([this] { update(); });
    jobChanges_ += model_.jobs().currentBatch.observe([this] { update(); });
    // Fills the page from the present state without waiting for a change.
    update();
}

// Defined here, where KeyedRows is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ProgressPage::~ProgressPage() = default;

JobRow* ProgressPage::row(const UUID& id) const {
    // The cast relies on update() making nothing but JobRow for these keys, and the key must be
    // the same uuidString() it uses there.
    return static_cast<JobRow*>(rows_->row(id.uuidString()));
}

void ProgressPage::update() {
    const JobCenter& center = model_.jobs();
    const auto& jobs = center.jobs();
    const auto batch = center.batchJobs();

    // With no batch the header is only hidden; its texts and bar stay as they were until another
    // batch sets them.
    header_->setVisible(!batch.empty());
    if (!batch.empty()) {
        heading_->setText(center.isRunning() ? QStringLiteral("Syncing\u2026") : QStringLiteral("Last sync"));
        summary_->setText(fromStd(center.batchSummary()));
        overall_->setValue(barValue(center.batchFraction()));
    }

    empty_->setVisible(jobs.empty());
    list_->setVisible(!jobs.empty());

    std::vector<std::string> keys;
    keys.reserve(jobs.size());
    for (const auto& job : jobs) keys.push_back(job.id.uuidString());
    // Keys are in the same order as jobs, so the index given to the second callback picks the
    // right job. It borrows jobs by reference and must not be kept beyond this call.
    rows_->sync(
        keys, [this](std::size_t) -> QWidget* { return new JobRow(model_); },
        [&jobs](QWidget* row, std::size_t index) { static_cast<JobRow*>(row)->setJob(jobs[index]); });

    counts_->setText(fromStd(countsText(jobs)));
    // One job that is no longer active is enough to enable the button; on an empty list any_of is
    // false and it stays off.
    clear_->setEnabled(std::any_of(jobs.begin(), jobs.end(), [](const SyncJob& job) { return !job.isActive(); }));
}

}  // namespace quillmere
