#include "App/UI/Widgets/LineLimitedLabel.hpp"

#include "App/UI/Widgets/ToolTipText.hpp"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>

namespace quillmere {

namespace {

constexpr QChar ellipsis(0x2026);

// A line as drawn: without the break that ended it or the blanks before that.
QString withoutTrailingBreak(QString line) {
    while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator)) line.chop(1);
    return line;
}

}  // namespace

LineLimitedLabel::LineLimitedLabel(int maximumLines, QWidget* parent)
    : QLabel(parent), maximumLines_(std::max(1, maximumLines)) {
    // Values come from the other Mac: never rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList LineLimitedLabel::linesFor(int width) const {
    bool cut = false;
    return wrappedLines(width, cut);
}

bool LineLimitedLabel::isCut() const {
    bool cut = false;
    wrappedLines(contentsRect().width(), cut);
    return cut;
}

QStringList LineLimitedLabel::wrappedLines(int width, bool& cut) const {
    cut = false;
    // Line breaks in the text stay breaks (the layout knows them by this
    // character); breaks and blanks at its end would only add empty lines.
    QString text = this->text();
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text = withoutTrailingBreak(std::move(text));
    if (text.isEmpty()) return {};
    width = std::max(width, 1);

    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < maximumLines_;
         line = layout.createLine()) {
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        if (lines.size() + 1 < maximumLines_ || end >= text.size()) {
            lines << withoutTrailingBreak(text.mid(line.textStart(), line.textLength()));
            continue;
        }
        // The last line there is room for, with more text after it: as much of
        // the rest of its paragraph as fits before "…".
        QString rest = text.mid(line.textStart());
        rest.truncate(rest.indexOf(QChar::LineSeparator) < 0 ? rest.size() : rest.indexOf(QChar::LineSeparator));
        rest = withoutTrailingBreak(rest);
        if (!rest.endsWith(ellipsis)) rest += ellipsis;
        QString last = fontMetrics().elidedText(rest, Qt::ElideRight, width);
        // "Logic…", not "Logic …": a cut that falls after a blank drops it.
        if (last.endsWith(ellipsis)) last = withoutTrailingBreak(last.chopped(1)) + ellipsis;
        lines << last;
        cut = true;
        break;
    }
    layout.endLayout();
    return lines;
}

QStringList LineLimitedLabel::shownLines() const { return linesFor(contentsRect().width()); }

int LineLimitedLabel::marginsWidth() const {
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right();
}

int LineLimitedLabel::marginsHeight() const {
    const QMargins margins = contentsMargins();
    return margins.top() + margins.bottom();
}

int LineLimitedLabel::heightForWidth(int width) const {
    const auto count = std::max<qsizetype>(1, linesFor(width - marginsWidth()).size());
    return static_cast<int>(count) * fontMetrics().lineSpacing() + marginsHeight();
}

QSize LineLimitedLabel::sizeHint() const {
    // As wide as the text on one line, unless the label may not be that wide.
    int natural = 0;
    QString text = this->text();
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        natural = std::max(natural, fontMetrics().horizontalAdvance(paragraph));
    }
    const int width = std::min(natural + marginsWidth(), maximumWidth());
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(ellipsis) + marginsWidth(), fontMetrics().lineSpacing() + marginsHeight()};
}

bool LineLimitedLabel::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QLabel::event(event);
    // What the lines leave out stays within reach, as far as a tooltip
    // reaches: a failure's output can run to thousands of lines, and the
    // Activity entry keeps it whole.
    const QString tip = toolTip().isEmpty() && isCut() ? text() : toolTip();
    if (tip.isEmpty()) return QLabel::event(event);
    ToolTipText::show(this, static_cast<QHelpEvent*>(event)->globalPos(), tip);
    return true;
}

void LineLimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    const int spacing = fontMetrics().lineSpacing();
    const Qt::Alignment across = QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask);
    const int flags = static_cast<int>(across | Qt::AlignTop) | Qt::TextSingleLine;
    const QStringList lines = linesFor(area.width());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect lineArea(area.left(), area.top() + static_cast<int>(i) * spacing, area.width(), spacing);
        style()->drawItemText(&painter, lineArea, flags, palette(), isEnabled(), lines.at(i), foregroundRole());
    }
}

}  // namespace quillmere
