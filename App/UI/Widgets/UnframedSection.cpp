/*
 * Stacks a bold heading over an inner widget that `SelectableRows` fills from the given ticks.
 */
#include "App/UI/Widgets/UnframedSection.hpp"

#include "App/UI/Widgets/PlainText.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

UnframedSection::UnframedSection(TickedKeys::SetField& ticks, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    heading_ = plainLabel(this);
    heading_->setWordWrap(true);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    column->addWidget(heading_);
    auto* rows = new QWidget(this);
    // Owned here, while Qt's parent link owns the widget `rows`: members are destroyed before
    // ~QWidget deletes children, so `rows_` goes first.
    rows_ = std::make_unique<SelectableRows>(ticks, rows);
    column->addWidget(rows);
}

UnframedSection::~UnframedSection() = default;

void UnframedSection::setHeading(const QString& text) { heading_->setText(text); }

}  // namespace quillmere
