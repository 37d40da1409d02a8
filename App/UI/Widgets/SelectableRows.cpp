/*
 * Joins a list of keys, the rows built for them and an optional button to one shared set of ticks.
 * sync replaces the keys, and both the button's click and its words work from the keys stored
 * last.
 */
#include "App/UI/Widgets/SelectableRows.hpp"

#include <QPushButton>

namespace quillmere {

SelectableRows::SelectableRows(TickedKeys::SetField& ticks, QWidget* container) : ticks_(ticks), rows_(container) {}

// The click handler captures this, and the button belongs to others and may live longer.
SelectableRows::~SelectableRows() { QObject::disconnect(clicks_); }

void SelectableRows::setButton(QPushButton* button, ButtonTexts texts) {
    // Drops the earlier handler, so an earlier button stops acting on these rows and setting the
    // same one twice doesn't toggle twice.
    QObject::disconnect(clicks_);
    button_ = button;
    texts_ = std::move(texts);
    clicks_ = QObject::connect(button_, &QPushButton::clicked, button_, [this] {
        // Over no rows (a filter that hides them all) there is nothing to tick,
        // and the field should not hear of a change.
        if (!keys_.empty()) TickedKeys::toggleAll(ticks_, keys_);
    });
    updateButton();
}

void SelectableRows::sync(std::vector<std::string> keys, const std::function<QWidget*(std::size_t)>& make,
                          const std::function<void(QWidget*, std::size_t)>& update) {
    keys_ = std::move(keys);
    rows_.sync(keys_, make, update);
    updateButton();
}

// A click changes only the ticks, so whoever follows the ticks field calls this to refresh the
// words.
void SelectableRows::updateButton() {
    if (button_ != nullptr) button_->setText(allTicked() ? texts_.none : texts_.all);
}

bool SelectableRows::allTicked() const { return allTicked(keys_, ticks_()); }

bool SelectableRows::allTicked(const std::vector<std::string>& keys, const std::set<std::string>& ticked) {
    return !keys.empty() && TickedKeys::all(keys, ticked);
}

void SelectableRows::showTick(QAbstractButton* box, const std::string& key) const {
    TickedKeys::show(box, ticks_, key);
}

void SelectableRows::showTicks(const std::function<QAbstractButton*(QWidget* row)>& tickOf) const {
    for (const auto& key : keys_) {
        if (QWidget* row = rows_.row(key)) showTick(tickOf(row), key);
    }
}

}  // namespace quillmere
