#pragma once

#include "App/Core/Fields/Observable.hpp"
#include "App/Core/Jobs/SyncJob.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "Platform/Clock.hpp"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillmere {

class AppModel;
class KeyedRows;
class LineLimitedLabel;

// One job on the progress page: its kind and state, title, progress while it
// runs, what it says, a way to the app's official source while it waits for
// the user, a System Settings link when settings did not take, and its time.
// The whole row is named "job:" + title.
class JobRow final : public QWidget {
    Q_OBJECT

public:
    // The most lines of its detail a row shows; a longer one ends in "…".
    static constexpr int detailLines = 4;

    JobRow(AppModel& model, QWidget* parent = nullptr);

    void setJob(const SyncJob& job);
    const SyncJob& job() const { return job_; }

    QLabel* stateLabel() const { return state_; }
    LineLimitedLabel* detailLabel() const { return detail_; }
    QLabel* timeLabel() const { return time_; }
    QProgressBar* progressBar() const { return bar_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* settingsButton() const { return settings_; }

private:
    AppModel& model_;
    SyncJob job_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* state_ = nullptr;
    QProgressBar* bar_ = nullptr;
    LineLimitedLabel* detail_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* settings_ = nullptr;
    QLabel* time_ = nullptr;
};

// The Progress section: the current batch with its summary and bar, every job
// (newest batch first), the counts of finished jobs, and "Clear Finished".
class ProgressPage final : public QWidget {
    Q_OBJECT

public:
    explicit ProgressPage(AppModel& model, QWidget* parent = nullptr);
    ~ProgressPage() override;

    // "n done · n need you · n failed" over the whole list.
    static std::string countsText(const std::vector<SyncJob>& jobs);
    static QString stateText(SyncJob::State state);
    static Colours::Tint stateTint(SyncJob::State state);
    static QColor stateColour(SyncJob::State state, const QPalette& palette);
    static const char* kindSymbol(SyncJob::Kind kind);
    static QString sourceButtonLabel(SyncJob::OfficialSource::Kind kind);
    // The time of day in the user's locale, with seconds and no date.
    static QString timeOfDay(Date date);
    // The platform's empty-state placeholder: a large icon, a title and an
    // optional description, centred.
    static QWidget* makeEmptyState(const char* symbol, const QString& title, const QString& description,
                                   QWidget* parent);

    QWidget* batchHeader() const { return header_; }
    QLabel* heading() const { return heading_; }
    QWidget* emptyState() const { return empty_; }
    QWidget* jobList() const { return list_; }
    QPushButton* clearButton() const { return clear_; }
    JobRow* row(const UUID& id) const;

private:
    void update();

    AppModel& model_;
    QWidget* header_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* summary_ = nullptr;
    QProgressBar* overall_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* list_ = nullptr;
    std::unique_ptr<KeyedRows> rows_;
    QLabel* counts_ = nullptr;
    QPushButton* clear_ = nullptr;
    Subscriptions jobChanges_;
};

}  // namespace quillmere
