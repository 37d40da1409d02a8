#include "App/UI/Widgets/TextStyles.hpp"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace quillmere {

QLabel* secondary(QLabel* label) {
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* caption(QLabel* label) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return secondary(label);
}

void useMonospacedDigits(QWidget* widget) {
    QFont font = widget->font();
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    widget->setFont(font);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace quillmere
