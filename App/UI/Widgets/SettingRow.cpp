/*
 * Lays out one differing setting as a row: tick box, then label, key path and note, then this
 * Mac's value, an arrow and the other Mac's value. showChanges turns an area's changes into keys
 * and has SelectableRows keep a row for each. The constructor builds the widgets and ties the tick
 * to the model's selectedSettings, while present fills in the texts and values, so a new row has
 * no wording until present runs.
 */
#include "App/UI/Widgets/SettingRow.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/LineLimitedLabel.hpp"
#include "App/UI/Widgets/PlainText.hpp"
#include "App/UI/Widgets/SelectableRows.hpp"
#include "App/UI/Widgets/TickedKeys.hpp"
#include "App/UI/Widgets/ValueText.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

namespace {

// Works on its own copy of the font and scales relative to it: 13 points at a factor of 0.8 become
// 10.4.
QFont rowFont(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// One value column: the side's title over the value's short text, the longer
// rendering as its tooltip. The text takes at most three lines; one that needs
// more ends its third with "…".
QWidget* valueColumn(QWidget* parent, const QString& objectName) {
    auto* column = new QWidget(parent);
    column->setObjectName(objectName);
    // One fixed width for both sides keeps the value columns lined up from row to row.
    column->setFixedWidth(190);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* title = plainLabel(column);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(rowFont(title->font(), 0.8));
    title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title);
    auto* value = new LineLimitedLabel(SettingRow::valueLines, column);
    value->setObjectName(QStringLiteral("value"));
    layout->addWidget(value);
    return column;
}

// The column must come from valueColumn, since both labels are found by the object names given
// there. A missing value is passed to ValueText as a null pointer, which leaves its wording to
// that class.
void showValue(QWidget* column, const QString& title, const std::optional<JSONValue>& value) {
    column->findChild<QLabel*>(QStringLiteral("title"))->setText(title);
    auto* text = column->findChild<QLabel*>(QStringLiteral("value"));
    const JSONValue* shown = value ? &*value : nullptr;
    text->setText(fromStd(ValueText::shown(shown)));
    text->setToolTip(fromStd(ValueText::tooltip(shown)));
}

}  // namespace

// The separator goes before each key except the first, so one key stands alone, three give "a › b
// › c" and an empty path gives an empty string.
std::string SettingRow::pathText(const std::vector<std::string>& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += " \u203A ";
        text += path[i];
    }
    return text;
}

// The keys are in the order of area.changes, so the index handed to each callback picks the
// matching change. The callbacks capture by reference and must run before this returns, and the
// cast needs rows to hold nothing but SettingRow widgets.
void SettingRow::showChanges(SelectableRows& rows, AppModel& model, const SettingsItemDiff& area,
                             const std::string& remoteName) {
    std::vector<std::string> keys;
    for (const auto& change : area.changes) keys.push_back(change.id());
    rows.sync(
        std::move(keys), [&](std::size_t i) -> QWidget* { return new SettingRow(model, area.changes[i]); },
        [&](QWidget* row, std::size_t i) { static_cast<SettingRow*>(row)->present(area.changes[i], remoteName); });
}

// The row keeps a reference to the model, which must outlive it, and fixes its id here. present
// doesn't change the id, so it should only be given newer states of the same change.
SettingRow::SettingRow(AppModel& model, const SettingChange& change, QWidget* parent)
    : QWidget(parent), model_(model), id_(change.id()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    tick_ = new QCheckBox(this);
    tick_->setObjectName(QStringLiteral("setting:") + fromStd(id_));
    row->addWidget(tick_, 0, Qt::AlignTop);
    TickedKeys::bind(tick_, model_.selectedSettings, id_);

    auto* about = new QVBoxLayout;
    about->setSpacing(2);
    // Both lines wrap at their spaces (the path at its "›"), so a long
    // name or key never makes the page wider than the window.
    label_ = plainLabel(this);
    label_->setMinimumWidth(200);
    label_->setWordWrap(true);
    about->addWidget(label_);
    path_ = plainLabel(this);
    path_->setWordWrap(true);
    path_->setFont(rowFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 0.8));
    path_->setForegroundRole(QPalette::PlaceholderText);
    about->addWidget(path_);
    note_ = new QWidget(this);
    auto* noteRow = new QHBoxLayout(note_);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(4);
    auto* icon = new QLabel(note_);
    Colours::paintIcon(icon, "info.circle", Colours::Tint::orange, 11);
    noteRow->addWidget(icon, 0, Qt::AlignTop);
    noteText_ = plainLabel(note_);
    noteText_->setWordWrap(true);
    noteText_->setFont(rowFont(noteText_->font(), 0.85));
    Colours::paintText(noteText_, Colours::Tint::orange);
    noteRow->addWidget(noteText_, 1);
    about->addWidget(note_);
    row->addLayout(about, 1);
    row->addStretch(0);

    local_ = valueColumn(this, QStringLiteral("local"));
    row->addWidget(local_, 0, Qt::AlignTop);
    auto* arrow = new QLabel(this);
    Colours::paintIcon(arrow, "arrow.left", Colours::Tint::tertiary, 12);
    // The top margin lowers the arrow from the columns' top edge towards the value under the
    // title.
    arrow->setContentsMargins(0, 14, 0, 0);
    row->addWidget(arrow, 0, Qt::AlignTop);
    remote_ = valueColumn(this, QStringLiteral("remote"));
    row->addWidget(remote_, 0, Qt::AlignTop);
}

void SettingRow::present(const SettingChange& change, const std::string& remoteName) {
    label_->setText(fromStd(change.label));
    path_->setText(fromStd(pathText(change.path)));
    // The icon and the text both sit in note_, so hiding it takes the whole line away.
    note_->setVisible(change.note.has_value());
    noteText_->setText(change.note ? fromStd(*change.note) : QString());
    showValue(local_, QStringLiteral("This Mac"), change.local);
    showValue(remote_, fromStd(remoteName), change.remote);
    updateTick();
}

// Reads the tick from the model, so call it after selectedSettings changes somewhere other than
// this box.
void SettingRow::updateTick() { TickedKeys::show(tick_, model_.selectedSettings, id_); }

}  // namespace quillmere
