/*
 * Frames a SelectableRows in a group box, with a header line above the container for the rows. The
 * header holds heading, stretch and button in that order, which addBadge relies on.
 */
#include "App/UI/Widgets/SelectableSection.hpp"

#include "App/UI/Widgets/PlainText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

SelectableSection::SelectableSection(TickedKeys::SetField& ticks, ButtonTexts texts, QWidget* parent)
    : QGroupBox(parent) {
    auto* column = new QVBoxLayout(this);
    header_ = new QHBoxLayout;
    heading_ = plainLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    header_->addWidget(heading_);
    header_->addStretch(1);
    auto* button = new QPushButton(this);
    button->setFlat(true);
    header_->addWidget(button);
    column->addLayout(header_);
    auto* rows = new QWidget(this);
    rows_ = std::make_unique<SelectableRows>(ticks, rows);
    rows_->setButton(button, std::move(texts));
    column->addWidget(rows);
}

SelectableSection::~SelectableSection() = default;

void SelectableSection::addBadge(QWidget* badge) {
    // Index 0 is the heading, so the first badge goes in at 1 and the third at 3, each pushing the
    // stretch and the button further right.
    header_->insertWidget(1 + static_cast<int>(badges_.size()), badge);
    badges_.push_back(badge);
}

void SelectableSection::setHeading(const QString& text) { heading_->setText(text); }

}  // namespace quillmere
