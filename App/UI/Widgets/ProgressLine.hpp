#pragma once

#include "App/Core/Jobs/RowProgress.hpp"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace quillmere {

// The progress line under a missing app: a spinner (or a bar when the share
// done is known) with the step under way, or the outcome with a green tick or
// a red mark. It is one accessibility element whose name is what it says.
class ProgressLine final : public QWidget {
    Q_OBJECT

public:
    explicit ProgressLine(const RowProgress& progress, QWidget* parent = nullptr);

    void setProgress(const RowProgress& progress);
    const RowProgress& progress() const { return progress_; }

    QString text() const;
    QProgressBar* spinner() const { return spinner_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* textLabel() const { return text_; }

private:
    RowProgress progress_;
    bool drawn_ = false;
    QProgressBar* spinner_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
};

}  // namespace quillmere
