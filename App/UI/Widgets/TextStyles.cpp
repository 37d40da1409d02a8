#include "App/UI/Widgets/TextStyles.hpp"

#include <QFont>
#include <QFontMetricsF>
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

namespace {

bool digitsOfOneWidth(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero)) return false;
    }
    return true;
}

}  // namespace

void useMonospacedDigits(QWidget* widget) {
    // Interface fonts mostly set their digits at one width already: the text
    // then keeps the face of the words around it. Only a face whose digits
    // differ gives way to a fixed-width one for the whole text, since Qt can't
    // ask a font for its tabular digits alone.
    if (digitsOfOneWidth(widget->font())) return;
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
