#include "App/UI/Widgets/LabelledTickBox.hpp"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere {

LabelledTickBox::LabelledTickBox(QWidget* parent) : QCheckBox(parent) {
    // A button's background would make its parts take the button's text
    // colour; they are text on the window, as labels beside a box are.
    setBackgroundRole(QPalette::Window);
    label_ = new QVBoxLayout(this);
    label_->setSpacing(1);
    placeLabel();
}

void LabelledTickBox::addToLabel(QWidget* part) {
    part->setParent(this);
    // The box takes the clicks; the parts only show.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->addWidget(part, 0, Qt::AlignLeft);
}

QSize LabelledTickBox::boxSize() const {
    // The box never has text of its own, so the plain tick box's size is the box's.
    return QCheckBox::sizeHint();
}

void LabelledTickBox::placeLabel() {
    // The gap a row's layout would leave between a box and a label beside it.
    int gap = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    if (gap < 0) {
        gap = style()->combinedLayoutSpacing(QSizePolicy::CheckBox, QSizePolicy::Label, Qt::Horizontal, nullptr, this);
    }
    label_->setContentsMargins(boxSize().width() + std::max(gap, 0), 0, 0, 0);
}

QSize LabelledTickBox::sizeHint() const { return label_->sizeHint().expandedTo(boxSize()); }

QSize LabelledTickBox::minimumSizeHint() const { return label_->minimumSize().expandedTo(boxSize()); }

bool LabelledTickBox::hitButton(const QPoint& pos) const {
    QRect area(QPoint(0, 0), boxSize());
    for (int i = 0; i < label_->count(); ++i) {
        const QWidget* part = label_->itemAt(i)->widget();
        if (part != nullptr && part->isVisible()) area = area.united(part->geometry());
    }
    return area.contains(pos);
}

void LabelledTickBox::paintEvent(QPaintEvent*) {
    // The box where a tick box without text would draw it (at the top, as
    // the rows align it); the parts draw themselves.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), boxSize());
    painter.drawControl(QStyle::CE_CheckBox, option);
}

void LabelledTickBox::changeEvent(QEvent* event) {
    QCheckBox::changeEvent(event);
    if (event->type() == QEvent::StyleChange) placeLabel();
}

}  // namespace quillmere
