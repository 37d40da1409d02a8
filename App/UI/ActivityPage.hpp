#pragma once

#include "App/Core/Activity/ActivityEntry.hpp"
#include "App/Core/Fields/Observable.hpp"
#include "App/UI/Widgets/Colours.hpp"

#include <QWidget>

#include <memory>

class QLabel;

namespace quillmere {

class AppModel;
class KeyedRows;

// One line of the activity log: the kind's icon, the text as it was logged
// (selectable, named "activity.entry") and its time of day.
class ActivityRow final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityRow(QWidget* parent = nullptr);
    void setEntry(const ActivityEntry& entry);

    QLabel* textLabel() const { return text_; }
    QLabel* timeLabel() const { return time_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* time_ = nullptr;
};

// The Activity section: what the app did, newest first. It changes nothing.
class ActivityPage final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityPage(AppModel& model, QWidget* parent = nullptr);
    ~ActivityPage() override;

    static const char* kindSymbol(ActivityEntry::Kind kind);
    static Colours::Tint kindTint(ActivityEntry::Kind kind);
    // The icon's colour on the palette.
    static QColor kindColour(ActivityEntry::Kind kind, const QPalette& palette);

    QWidget* emptyState() const { return empty_; }
    QWidget* entryList() const { return list_; }
    int rowCount() const;
    ActivityRow* row(const UUID& id) const;

private:
    void update();

    AppModel& model_;
    QWidget* empty_ = nullptr;
    QWidget* list_ = nullptr;
    std::unique_ptr<KeyedRows> rows_;
    Subscription modelChanges_;
};

}  // namespace quillmere
