/*
 * A proxy style that lets its base draw and then corrects what is too faint. Outlines of check
 * boxes and text fields are painted over the base's result, while the bevel of a segmented button
 * is painted here instead of by the base. The colours are worked out from the palette at each
 * draw, through the contrast helpers in `Colours`, so nothing needs resetting when the palette
 * changes. `install` puts the style on the application and can set a palette with it.
 */
#include "App/UI/AppStyle.hpp"

#include "App/UI/Widgets/Colours.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

namespace quillmere {

namespace {

QStyle* defaultBase() {
    // Fusion draws the same on every desktop and under the offscreen platform.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) return fusion;
    // A null base leaves the choice of the underlying style to QProxyStyle.
    return nullptr;
}

}  // namespace

// QProxyStyle takes ownership of the base style it is given.
AppStyle::AppStyle(QStyle* base) : QProxyStyle(base ? base : defaultBase()) {}

void AppStyle::polish(QPalette& palette) {
    QProxyStyle::polish(palette);
    // Runs after the base, so that it corrects the palette the base has finished with.
    palette = Colours::legible(palette);
}

QColor AppStyle::edge(const QPalette& palette) { return Colours::graphic(Colours::Tint::gray, palette); }

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    // The base goes first; drawn the other way round, it could paint over the outline.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // The base style outlines these in a shade barely apart from the fill
    // around them; the outline is what shows where to click or type.
    if (element != PE_IndicatorCheckBox && element != PE_FrameLineEdit) return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    // Focus changes only a text field's outline; a focused check box keeps the grey edge.
    const bool typing = element == PE_FrameLineEdit && option->state.testFlag(State_HasFocus);
    painter->setPen(typing ? option->palette.color(QPalette::Highlight) : edge(option->palette));
    // A one-pixel line centred on a half pixel covers whole pixels, so the antialiased outline
    // stays sharp and inside the rectangle.
    const QRectF outline = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_FrameLineEdit) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->drawRoundedRect(outline, 2, 2);
    } else {
        painter->setRenderHint(QPainter::Antialiasing, false);
        // With a one-pixel pen, drawRect reaches one pixel past the width and height: a box 16
        // wide has to be passed as 15 to cover pixels 0 to 15.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

// A null widget gives false, because the cast passes null through.
bool AppStyle::isSegment(const QWidget* widget) {
    const auto* button = qobject_cast<const QPushButton*>(widget);
    return button && button->isCheckable() && !button->isFlat() && button->group() && button->group()->exclusive();
}

AppStyle::SegmentLook AppStyle::segmentLook(const QPalette& palette) {
    const QColor fill = palette.color(QPalette::Button);
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor onAccent = palette.color(QPalette::HighlightedText);
    // The accent deepened until its own text reads on it; where that brings
    // it too near the others' fill (a dark look), it stays apart from them
    // and the title takes whatever colour reads on it.
    QColor chosenFill = Colours::readable(accent, {onAccent}, Colours::textContrast);
    QColor chosenText = onAccent;
    // The second attempt starts again from the plain accent, not from the deepened one, and
    // measures against the neighbours' fill. The title must then be worked out anew, since the
    // first one was matched to a fill no longer used.
    if (Colours::contrast(chosenFill, fill) < Colours::graphicContrast) {
        chosenFill = Colours::readable(accent, {fill}, Colours::graphicContrast);
        chosenText = Colours::readable(onAccent, {chosenFill}, Colours::textContrast);
    }
    return {fill, palette.color(QPalette::ButtonText), chosenFill, chosenText, edge(palette)};
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    if (!isSegment(widget) || (element != CE_PushButtonBevel && element != CE_PushButtonLabel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const SegmentLook look = segmentLook(option->palette);
    const bool chosen = option->state.testFlag(State_On);
    if (element == CE_PushButtonLabel) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // An unchosen title needs no change: the base draws it from the option's own palette.
        if (!button || !chosen) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The option is const and belongs to the caller, so the text colour is changed on a copy.
        QStyleOptionButton title(*button);
        title.palette.setColor(QPalette::ButtonText, look.chosenText);
        QProxyStyle::drawControl(element, &title, painter, widget);
        return;
    }
    QColor fill = chosen ? look.chosenFill : look.fill;
    // Darkened before the pen is chosen, so a pressed chosen segment's edge darkens along with its
    // fill.
    if (option->state.testFlag(State_Sunken)) fill = fill.darker(110);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(chosen ? fill : look.edge);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter->restore();
}

void AppStyle::install(const QPalette* palette) {
    // A repeated call keeps the installed style and only applies the palette. QApplication takes
    // ownership of the new style.
    if (!qobject_cast<AppStyle*>(QApplication::style())) QApplication::setStyle(new AppStyle);
    if (palette) QApplication::setPalette(Colours::legible(*palette));
}

}  // namespace quillmere
