#pragma once

#include "App/UI/Widgets/ElidingComboBox.hpp"
#include "App/Core/Fields/Observable.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"

#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere {


class AppModel;
class ProgressLine;
class SourceBadge;

// The row of one app the other Mac has and this Mac lacks: its tick, name,
// version, source and notes, its progress while it is brought over, buttons
// for its official sources, and how it will be installed (a picker when there
// is more than one way). Ticks, chosen ways and progress live in the model;
// the row follows them.
class MissingAppRow final : public QWidget {
public:
    MissingAppRow(AppModel& model, MissingApp missing, QWidget* parent = nullptr);

    // Shows another state of the same app (a fresh comparison).
    void setMissing(MissingApp missing);
    const MissingApp& missing() const { return missing_; }

    QCheckBox* toggle() const { return toggle_; }
    const std::vector<QLabel*>& notes() const { return notes_; }
    // Present only while the model records progress for the app.
    ProgressLine* progressLine() const { return progress_; }
    // Present only with two or more plans.
    ElidingComboBox* planPicker() const { return picker_; }
    QLabel* planTitle() const { return planTitle_; }
    // The buttons shown, left to right.
    std::vector<QPushButton*> sourceButtons() const;

private:
    void rebuild();
    void updateTick();
    void updateProgress();
    void updatePlan();
    std::string peerName() const;

    AppModel& model_;
    MissingApp missing_;
    QCheckBox* toggle_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    SourceBadge* badge_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<QWidget*> noteLines_;
    std::vector<QLabel*> notes_;
    ProgressLine* progress_ = nullptr;
    QPushButton* store_ = nullptr;
    QPushButton* developer_ = nullptr;
    QPushButton* web_ = nullptr;
    QWidget* planBox_ = nullptr;
    QLabel* planTitle_ = nullptr;
    ElidingComboBox* picker_ = nullptr;
    Subscriptions modelChanges_;
};

}  // namespace quillmere
