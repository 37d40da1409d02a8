#pragma once

#include "App/UI/Widgets/TickedKeys.hpp"

#include <QGroupBox>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quillmere {

class KeyedRows;

// A group of ticked rows under a bold title: badges may follow the title, a
// flat button at the end of its line ticks every row or none, and the rows
// below are kept in step with their keys by the page that fills them.
class SelectableSection final : public QGroupBox {
public:
    // The button's words while it would tick all, and while it would untick all.
    struct ButtonTexts {
        QString all;
        QString none;
    };

    SelectableSection(TickedKeys::SetField& ticks, ButtonTexts texts, QWidget* parent = nullptr);
    ~SelectableSection() override;

    // Places `badge` after the title (and after badges placed before it).
    void addBadge(QWidget* badge);
    // The badges in the order they were placed.
    QWidget* badge(std::size_t index) const { return badges_.at(index); }

    void setHeading(const QString& text);
    // The keys of the rows the button ticks; its words follow their ticks.
    void setKeys(std::vector<std::string> keys);
    // Shows in the button's words whether every row is ticked.
    void updateButton();

    QPushButton* selectButton() const { return button_; }
    KeyedRows& rows() { return *rows_; }

private:
    TickedKeys::SetField& ticks_;
    ButtonTexts texts_;
    std::vector<std::string> keys_;
    QHBoxLayout* header_ = nullptr;
    QLabel* heading_ = nullptr;
    std::vector<QWidget*> badges_;
    QPushButton* button_ = nullptr;
    std::unique_ptr<KeyedRows> rows_;
};

}  // namespace quillmere
