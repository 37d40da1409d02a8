#include "App/UI/Widgets/SelectableSection.hpp"

#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/PlainText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

SelectableSection::SelectableSection(TickedKeys::SetField& ticks, ButtonTexts texts, QWidget* parent)
    : QGroupBox(parent), ticks_(ticks), texts_(std::move(texts)) {
    auto* column = new QVBoxLayout(this);
    header_ = new QHBoxLayout;
    heading_ = plainLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    header_->addWidget(heading_);
    header_->addStretch(1);
    button_ = new QPushButton(this);
    button_->setFlat(true);
    header_->addWidget(button_);
    QObject::connect(button_, &QPushButton::clicked, this, [this] { TickedKeys::toggleAll(ticks_, keys_); });
    column->addLayout(header_);
    auto* rows = new QWidget(this);
    rows_ = std::make_unique<KeyedRows>(rows);
    column->addWidget(rows);
}

SelectableSection::~SelectableSection() = default;

void SelectableSection::addBadge(QWidget* badge) {
    header_->insertWidget(1 + static_cast<int>(badges_.size()), badge);
    badges_.push_back(badge);
}

void SelectableSection::setHeading(const QString& text) { heading_->setText(text); }

void SelectableSection::setKeys(std::vector<std::string> keys) {
    keys_ = std::move(keys);
    updateButton();
}

void SelectableSection::updateButton() {
    button_->setText(TickedKeys::all(keys_, ticks_()) ? texts_.none : texts_.all);
}

}  // namespace quillmere
