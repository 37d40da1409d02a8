#pragma once

#include "App/UI/Widgets/SelectableRows.hpp"

#include <QGroupBox>
#include <QString>

#include <memory>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quillmere {

// A page's group of ticked rows in a frame under a bold title: badges may
// follow the title, a flat button at the end of its line ticks every row or
// none, and the rows below are kept in step with their keys by the page that
// fills them.
class SelectableSection final : public QGroupBox {
public:
    using ButtonTexts = SelectableRows::ButtonTexts;

    SelectableSection(TickedKeys::SetField& ticks, ButtonTexts texts, QWidget* parent = nullptr);
    ~SelectableSection() override;

    // Places `badge` after the title (and after badges placed before it).
    void addBadge(QWidget* badge);
    // The badges in the order they were placed.
    QWidget* badge(std::size_t index) const { return badges_.at(index); }

    void setHeading(const QString& text);

    QPushButton* selectButton() const { return rows_->button(); }
    SelectableRows& rows() { return *rows_; }

private:
    QHBoxLayout* header_ = nullptr;
    QLabel* heading_ = nullptr;
    std::vector<QWidget*> badges_;
    std::unique_ptr<SelectableRows> rows_;
};

}  // namespace quillmere
