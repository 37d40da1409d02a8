#pragma once

#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/TickedKeys.hpp"

#include <QMetaObject>
#include <QString>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QPushButton;
class QWidget;

namespace quillmere {

// What every list of ticked rows does, however it is framed: its rows kept in
// step with their keys, the ticks of those keys in one set field, and, where
// the list has one, a button that ticks every row or none and says which it
// would do. The group box of a page's section, the first run's unframed
// sections and a page that places the button itself (the Apps footer) all
// build on it.
class SelectableRows {
public:
    // The button's words while it would tick all, and while it would untick all.
    struct ButtonTexts {
        QString all;
        QString none;
    };

    // The rows go into `container`, which the caller places.
    SelectableRows(TickedKeys::SetField& ticks, QWidget* container);
    ~SelectableRows();
    SelectableRows(const SelectableRows&) = delete;
    SelectableRows& operator=(const SelectableRows&) = delete;

    // Makes `button`, wherever it stands, tick every row or none when
    // clicked; its words follow the ticks. Over no rows it offers to tick all
    // and does nothing.
    void setButton(QPushButton* button, ButtonTexts texts);
    QPushButton* button() const { return button_; }

    // Keeps a row per key (see KeyedRows::sync) and the button's words in step.
    void sync(std::vector<std::string> keys, const std::function<QWidget*(std::size_t)>& make,
              const std::function<void(QWidget*, std::size_t)>& update);
    // Shows in the button's words whether every row is ticked.
    void updateButton();

    // Whether there are rows and every one is ticked: what the button's words tell.
    bool allTicked() const;
    static bool allTicked(const std::vector<std::string>& keys, const std::set<std::string>& ticked);
    // Shows on `box` whether `key` is ticked, without the box reporting it
    // back as the user's change.
    void showTick(QAbstractButton* box, const std::string& key) const;
    // The same for the tick box `tickOf` finds in each row.
    void showTicks(const std::function<QAbstractButton*(QWidget* row)>& tickOf) const;

    KeyedRows& rows() { return rows_; }
    const KeyedRows& rows() const { return rows_; }

private:
    TickedKeys::SetField& ticks_;
    KeyedRows rows_;
    std::vector<std::string> keys_;
    QPushButton* button_ = nullptr;
    ButtonTexts texts_;
    QMetaObject::Connection clicks_;
};

}  // namespace quillmere
