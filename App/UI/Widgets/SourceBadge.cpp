/*
 * Paints a label as a coloured capsule whose words and tint both follow from the source's kind.
 * setSource stores the tint and sets the label's text, and paintEvent draws the two in place of
 * QLabel's own painting. The colours are worked out by look at each paint, so a changed palette
 * shows at the next one.
 */
#include "App/UI/Widgets/SourceBadge.hpp"

#include <QPainter>

namespace quillmere {

SourceBadge::SourceBadge(const AppSource& source, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    small.setWeight(QFont::DemiBold);
    setFont(small);
    setContentsMargins(6, 2, 6, 2);
    setAlignment(Qt::AlignCenter);
    // The badge keeps the size QLabel works out from text, font and margins, so a layout doesn't
    // stretch the capsule.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSource(source);
}

void SourceBadge::setSource(const AppSource& source) {
    tint_ = tint(source);
    setText(text(source));
    update();
}

QString SourceBadge::text(const AppSource& source) {
    switch (source.kind()) {
        case AppSource::Kind::appStore: return QStringLiteral("App Store");
        case AppSource::Kind::homebrewCask: return QStringLiteral("Homebrew");
        case AppSource::Kind::direct: return QStringLiteral("Download");
    }
    // Reached only by a value outside the three kinds, which then reads as a download, with the
    // gray tint to match.
    return QStringLiteral("Download");
}

Colours::Tint SourceBadge::tint(const AppSource& source) {
    switch (source.kind()) {
        case AppSource::Kind::appStore: return Colours::Tint::blue;
        case AppSource::Kind::homebrewCask: return Colours::Tint::orange;
        case AppSource::Kind::direct: return Colours::Tint::gray;
    }
    return Colours::Tint::gray;
}

QColor SourceBadge::colour(const AppSource& source, const QPalette& palette) {
    return Colours::graphic(tint(source), palette);
}

SourceBadge::Look SourceBadge::look(Colours::Tint tint, const QPalette& palette) {
    // The capsule is the badge colour at a low opacity over the background;
    // the edge and the text are the badge colour, made readable on that.
    const QColor background = palette.color(QPalette::Base);
    const QColor hue = Colours::graphic(tint, palette);
    QColor fill = hue;
    fill.setAlphaF(0.15f);
    const QColor laid = Colours::over(fill, background);
    Look result;
    result.fill = laid;
    // The edge borders on the fill and on whatever lies outside, so it must stand out from all
    // three colours. The text lies on the fill alone.
    result.edge = Colours::readable(hue, {laid, palette.color(QPalette::Window), background}, Colours::graphicContrast);
    result.text = Colours::readable(hue, {laid}, Colours::textContrast);
    return result;
}

void SourceBadge::paintEvent(QPaintEvent*) {
    // The capsule is blended with the palette of the widget it sits on, or with its own when it
    // has no parent.
    const QPalette around = parentWidget() ? parentWidget()->palette() : palette();
    const Look colours = look(tint_, around);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colours.edge);
    painter.setBrush(colours.fill);
    // Half a pixel in on each side keeps the one-pixel outline inside the widget: a height of 20
    // gives a capsule of 19 and a radius of 9.5, which makes the ends half circles.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setPen(colours.text);
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignCenter, QLabel::text());
}

}  // namespace quillmere
