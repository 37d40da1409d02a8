#include "App/UI/Widgets/ElidingComboBox.hpp"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace quillmere {

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent) {
    // Its width comes from the layout, not from its longest entry.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(6);
    QObject::connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) { setToolTip(text); });
}

QRect ElidingComboBox::textRect() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString ElidingComboBox::shownText() const {
    // A few pixels stay free for the style's own inner margin.
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, std::max(0, textRect().width() - 4));
}

void ElidingComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace quillmere
