/*
 * Shows the activity log as a scrolling list of rows, with a placeholder in the same grid cell for
 * when there are no entries. The page observes the model's activity, and a change runs update,
 * which hands the entries' ids to the keyed rows as keys and lets them create and fill ActivityRow
 * widgets. The static kind functions choose the icon and tint that a row paints.
 */
#include "App/UI/ActivityPage.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/UI/Widgets/AppIcons.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/ProgressPage.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QGridLayout>
#include <QVBoxLayout>

namespace quillmere {

// There is no default case, so a compiler that checks switches can point out a new kind not
// handled here; the return after the switch covers values outside the enumeration.
const char* ActivityPage::kindSymbol(ActivityEntry::Kind kind) {
    switch (kind) {
        case ActivityEntry::Kind::info: return "info.circle";
        case ActivityEntry::Kind::success: return "checkmark.circle.fill";
        case ActivityEntry::Kind::failure: return "exclamationmark.triangle.fill";
    }
    return "";
}

Colours::Tint ActivityPage::kindTint(ActivityEntry::Kind kind) {
    switch (kind) {
        case ActivityEntry::Kind::info: return Colours::Tint::secondary;
        case ActivityEntry::Kind::success: return Colours::Tint::green;
        case ActivityEntry::Kind::failure: return Colours::Tint::orange;
    }
    return Colours::Tint::secondary;
}

QColor ActivityPage::kindColour(ActivityEntry::Kind kind, const QPalette& palette) {
    return Colours::graphic(kindTint(kind), palette);
}

ActivityRow::ActivityRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    icon_ = new QLabel(this);
    icon_->setFixedWidth(20);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("activity.entry"));
    // Plain text keeps QLabel from guessing at rich text, so an entry containing "<b>" shows those
    // characters as logged.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text_);
    time_ = new QLabel(this);
    time_->setTextFormat(Qt::PlainText);
    QFont caption = time_->font();
    // Scaled from the label's own font, so it follows the user's size: 10 points become 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    time_->setFont(caption);
    Colours::paintText(time_, Colours::Tint::secondary);
    column->addWidget(time_);
    row->addLayout(column, 1);
}

// Sets everything that depends on the entry, so a row can be filled again without keeping anything
// of the entry before.
void ActivityRow::setEntry(const ActivityEntry& entry) {
    Colours::paintIcon(icon_, ActivityPage::kindSymbol(entry.kind), ActivityPage::kindTint(entry.kind), 16);
    text_->setText(QString::fromStdString(entry.text));
    text_->setAccessibleName(QString::fromStdString(entry.text));
    time_->setText(ProgressPage::timeOfDay(entry.date));
}

ActivityPage::ActivityPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // The placeholder sits over the (empty) list, centred.
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    // Has to come before the first update, which uses rows_.
    list_ = scrollingRows(this, QMargins(16, 10, 16, 10), rows_);

    empty_ = ProgressPage::makeEmptyState("list.bullet.rectangle", QStringLiteral("No activity yet"), QString(), this);
    // Lets mouse events through to the list that the placeholder covers.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(list_, 0, 0);
    stack->addWidget(empty_, 0, 0);  // drawn over the list

    modelChanges_ = model_.activity.observe([this] { update(); });
    // Shows what the model already holds, without waiting for a change.
    update();
}

// Defined here because the header only declares KeyedRows, and unique_ptr needs the complete type
// to delete it.
ActivityPage::~ActivityPage() = default;

int ActivityPage::rowCount() const { return rows_->count(); }

// The key must be built as in update. The cast holds because update's factory makes nothing but
// ActivityRow widgets.
ActivityRow* ActivityPage::row(const UUID& id) const {
    return static_cast<ActivityRow*>(rows_->row(id.uuidString()));
}

void ActivityPage::update() {
    const auto& entries = model_.activity();
    empty_->setVisible(entries.empty());
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) keys.push_back(entry.id.uuidString());
    // An index into keys is also an index into entries, since keys was built from it in order; the
    // second callback depends on that to pick the entry for a row.
    rows_->sync(
        keys, [](std::size_t) -> QWidget* { return new ActivityRow; },
        [&entries](QWidget* row, std::size_t index) { static_cast<ActivityRow*>(row)->setEntry(entries[index]); });
}

}  // namespace quillmere
