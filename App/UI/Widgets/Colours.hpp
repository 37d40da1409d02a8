#pragma once

#include <QColor>
#include <QPalette>

#include <string_view>

class QAbstractButton;
class QLabel;
class QWidget;

// The app's colours, every one worked out from the palette it is shown on, so
// the light and the dark look both stay readable: text keeps a contrast of at
// least 4.5:1 against what is behind it, icons, badges and control borders at
// least 3:1 (the WCAG 2.1 AA levels).
namespace quillmere::Colours {

inline constexpr double textContrast = 4.5;
inline constexpr double graphicContrast = 3.0;

// The colours the views name. `primary` is the palette's own text colour;
// `secondary` and `tertiary` are quieter text; the rest are hues.
enum class Tint { primary, secondary, tertiary, blue, green, orange, red, yellow, gray };

// Relative luminance and contrast ratio as WCAG 2.1 defines them; a colour
// that is not opaque is first laid over `under`.
double luminance(const QColor& colour);
QColor over(const QColor& colour, const QColor& under);
double contrast(const QColor& foreground, const QColor& background);

// Whether the palette is a dark look (its window darker than its text).
bool isDark(const QPalette& palette);

// `wanted`, made darker or lighter (keeping its hue) until it reaches `ratio`
// against every one of the backgrounds; unchanged when it already does.
QColor readable(const QColor& wanted, std::initializer_list<QColor> backgrounds, double ratio);

// A tint as text on the palette's window, base and alternate base colours.
QColor text(Tint tint, const QPalette& palette);
// A tint as an icon or a border on the same colours.
QColor graphic(Tint tint, const QPalette& palette);

// The palette with its quieter roles (placeholder text, disabled text, the
// frame shades) raised to readable contrast; everything else as given.
QPalette legible(QPalette palette);

// Sets the widget's text colour to the tint and keeps it right when the
// palette changes (the light and dark looks switch at run time).
void paintText(QWidget* widget, Tint tint);
// Shows the symbol's icon in the tint on the label, kept right the same way.
// Every icon whose colour comes from the palette is shown through these.
void paintIcon(QLabel* label, std::string_view symbol, Tint tint, int size);
// The same as a button's icon, at the button's icon size; an empty symbol
// takes the icon away.
void paintIcon(QAbstractButton* button, std::string_view symbol, Tint tint);

}  // namespace quillmere::Colours
