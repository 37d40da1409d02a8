#include "App/UI/Widgets/ToolTipText.hpp"

#include "App/UI/Widgets/ValueText.hpp"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTextLayout>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace quillmere::ToolTipText {

namespace {

constexpr QChar ellipsis(0x2026);
// Invisible, but a place where a line may break.
constexpr QChar breakHere(0x200B);
// Lines of the screen kept free: the tip's frame and margins, and some air.
constexpr int spareLines = 3;

// The widest a tip's lines get: a tip's text sizes itself at most 80 "x"
// wide. Lines are counted a little narrower, so none counted here as one is
// two in the tip.
int wrapWidth(const QFont& font) {
    return std::max(1, 80 * QFontMetrics(font).horizontalAdvance(QLatin1Char('x')) - 16);
}

QString withoutTrailingBlanks(QString text) {
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == breakHere)) text.chop(1);
    return text;
}

}  // namespace

int linesOnScreen(const QFont& font, const QRect& screen) {
    return std::max(1, screen.height() / std::max(1, QFontMetrics(font).lineSpacing()) - spareLines);
}

QString fitted(const QString& text, const QFont& font, int maximumLines) {
    QString tip = QString::fromStdString(ValueText::cut(text.toStdString(), ValueText::tooltipLimit));
    tip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    tip.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The layout knows a break in the text by this character.
    QString laid = tip;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int width = wrapWidth(font);
    maximumLines = std::max(1, maximumLines);
    QString shown;
    bool cut = false;
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        // The last line there is room for, with more after it: it gives way
        // to the "…" that says the text goes on.
        if (++lines == maximumLines && end < tip.size()) {
            cut = true;
            break;
        }
        shown += tip.mid(line.textStart(), line.textLength());
        // The tip breaks lines only between words: a word wider than the tip
        // (a path, a long identifier) would run off the screen's side.
        if (end < tip.size() && !tip.at(end - 1).isSpace() && !tip.at(end).isSpace()) shown += breakHere;
    }
    layout.endLayout();
    return cut ? withoutTrailingBlanks(std::move(shown)) + ellipsis : shown;
}

void show(QWidget* widget, QPoint globalPos, const QString& text) {
    const QFont font = QToolTip::font();
    const QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen && widget) screen = widget->screen();
    const int lines = screen ? linesOnScreen(font, screen->availableGeometry()) : std::numeric_limits<int>::max();
    // Escaped rich text rather than plain: a plain tip that looks like markup
    // ("<b>…") would be drawn as rich text.
    QToolTip::showText(globalPos,
                       QStringLiteral("<p style=\"white-space:pre-wrap\">") + fitted(text, font, lines).toHtmlEscaped() +
                           QStringLiteral("</p>"),
                       widget, QRect(), widget ? widget->toolTipDuration() : -1);
}

}  // namespace quillmere::ToolTipText
