/*
 * Matches a column of widgets to a list of keys, reusing the widgets it already has. A sync runs
 * in a fixed order: repeated keys are made distinct, rows no longer wanted are taken out, then the
 * list is walked front to back to create, update and place each row. The map finds a row by key,
 * while the layout alone holds the order on screen.
 */
#include "App/UI/Widgets/KeyedRows.hpp"

#include <QFrame>
#include <QScrollArea>

#include <set>

namespace quillmere {

KeyedRows::KeyedRows(QWidget* container) : container_(container), layout_(new QVBoxLayout(container)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
}

QWidget* KeyedRows::row(const std::string& key) const {
    auto found = rows_.find(key);
    return found == rows_.end() ? nullptr : found->second;
}

void KeyedRows::sync(const std::vector<std::string>& keys, const std::function<QWidget*(std::size_t)>& make,
                     const std::function<void(QWidget*, std::size_t)>& update) {
    // Repeats of a key get their own rows: "key", "key\n1", "key\n2" …
    std::vector<std::string> unique;
    unique.reserve(keys.size());
    std::map<std::string, int> seen;
    for (const auto& key : keys) {
        // The counter starts at zero, so the first of several equal keys keeps its plain form and
        // row(key) finds that one.
        const int n = seen[key]++;
        unique.push_back(n == 0 ? key : key + "\n" + std::to_string(n));
    }
    const std::set<std::string> wanted(unique.begin(), unique.end());
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, so the row leaves the layout and is hidden now;
        // otherwise it would still take up a place below.
        layout_->removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();  // its own button may be what removed it
        it = rows_.erase(it);
    }
    for (std::size_t i = 0; i < unique.size(); ++i) {
        // A new key gets a null entry here, and the reference lets the made widget be stored
        // straight into the map.
        QWidget*& row = rows_[unique[i]];
        if (!row) {
            row = make(i);
            row->setParent(container_);
        }
        update(row, i);
        const int at = static_cast<int>(i);
        // A new row has index -1, so one test covers both new and moved rows. Places before `at`
        // are already final: going from a, b, c to c, a, b moves only c, after which a and b stand
        // at 1 and 2.
        if (layout_->indexOf(row) != at) {
            layout_->removeWidget(row);
            layout_->insertWidget(at, row);
        }
        row->show();
    }
}

QScrollArea* scrollingRows(QWidget* parent, const QMargins& margins, QWidget** rows) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    *rows = new QWidget(content);
    column->addWidget(*rows);
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QScrollArea* scrollingRows(QWidget* parent, const QMargins& margins, std::unique_ptr<KeyedRows>& rows) {
    QWidget* rowsBox = nullptr;
    QScrollArea* scroll = scrollingRows(parent, margins, &rowsBox);
    rows = std::make_unique<KeyedRows>(rowsBox);
    return scroll;
}

}  // namespace quillmere
