#pragma once

#include <QPoint>
#include <QString>

class QFont;
class QRect;
class QWidget;

namespace quillmere::ToolTipText {

// Long texts reach their tooltips here: a failure's output, a setting's value
// from the other Mac. A tooltip shows as much of such a text as a screen can
// hold, never more than the longest tooltip allows, and ends in "…" when it
// leaves some out. Qt places a tip taller than its screen with its start above
// the screen's top, and one wider than it runs off its side.

// How many lines of a tooltip in `font` fit `screen` with room to spare.
int linesOnScreen(const QFont& font, const QRect& screen);

// `text` as a tooltip in `font` shows it: at most the longest tooltip's
// characters and `maximumLines` lines as the tip wraps them, ending in "…"
// when cut; a word too wide for the tip may break where it must.
QString fitted(const QString& text, const QFont& font, int maximumLines);

// Shows `text` as `widget`'s tooltip at `globalPos`, fitted to the screen
// there and drawn as written (a text that looks like markup is not read as
// such), its blanks and line breaks kept.
void show(QWidget* widget, QPoint globalPos, const QString& text);

}  // namespace quillmere::ToolTipText
