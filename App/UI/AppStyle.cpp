#include "App/UI/AppStyle.hpp"

#include "App/UI/Widgets/Colours.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace quillmere {

namespace {

QStyle* defaultBase() {
    // Fusion draws the same on every desktop and under the offscreen platform.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) return fusion;
    return nullptr;
}

}  // namespace

AppStyle::AppStyle(QStyle* base) : QProxyStyle(base ? base : defaultBase()) {}

void AppStyle::polish(QPalette& palette) {
    QProxyStyle::polish(palette);
    palette = Colours::legible(palette);
}

QColor AppStyle::edge(const QPalette& palette) { return Colours::graphic(Colours::Tint::gray, palette); }

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // The base style outlines these in a shade barely apart from the fill
    // around them; the outline is what shows where to click or type.
    if (element != PE_IndicatorCheckBox && element != PE_FrameLineEdit) return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    const bool typing = element == PE_FrameLineEdit && option->state.testFlag(State_HasFocus);
    painter->setPen(typing ? option->palette.color(QPalette::Highlight) : edge(option->palette));
    const QRectF outline = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_FrameLineEdit) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->drawRoundedRect(outline, 2, 2);
    } else {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

void AppStyle::install(const QPalette* palette) {
    if (!qobject_cast<AppStyle*>(QApplication::style())) QApplication::setStyle(new AppStyle);
    if (palette) QApplication::setPalette(Colours::legible(*palette));
}

}  // namespace quillmere
