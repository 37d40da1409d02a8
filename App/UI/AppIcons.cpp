/*
 * Turns a symbol name into an icon by looking it up in one fixed table. `named` takes the desktop
 * theme's icon when there is one and otherwise falls through to `drawn`; `tinted` goes straight to
 * `drawn`, since a theme icon brings its own colours. `drawn` paints the glyph at four sizes and
 * keeps the finished icon in a cache shared by both paths. A name the table lacks is no error: it
 * comes out as a bullet.
 */
#include "App/UI/AppIcons.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include <array>

namespace quillmere::AppIcons {

namespace {

// Either of the last two fields may be empty but not null, as both are dereferenced: an empty
// `themeName` skips the theme lookup, and an empty `glyph` selects the painted padlock.
struct Symbol {
    std::string_view name;
    const char* themeName;  // freedesktop icon naming
    const char* glyph;      // drawn when the theme has no such icon
};

// Symbols the app shows; the glyphs come from the fonts every desktop has.
constexpr Symbol symbols[] = {
    {"macbook.and.iphone", "computer", "\u25AD"},
    {"laptopcomputer", "computer-laptop", "\u25AD"},
    {"arrow.down.circle", "go-down", "\u2193"},
    {"square.grid.2x2", "view-app-grid", "\u25A6"},
    {"terminal", "utilities-terminal", ">_"},
    {"slider.horizontal.3", "preferences-system", "\u2630"},
    {"list.bullet.rectangle", "view-list", "\u2261"},
    {"exclamationmark.triangle.fill", "dialog-warning", "\u26A0"},
    {"exclamationmark.triangle", "dialog-warning", "\u26A0"},
    {"icloud.slash", "network-offline", "\u2601"},
    {"laptopcomputer.and.arrow.down", "computer-laptop", "\u2193"},
    {"arrow.clockwise", "view-refresh", "\u21BB"},
    {"circle.fill", "", "\u25CF"},
    {"checkmark.circle", "emblem-ok", "\u2713"},
    {"checkmark.circle.fill", "emblem-ok", "\u2713"},
    {"xmark.circle.fill", "dialog-error", "\u2715"},
    {"xmark.octagon.fill", "dialog-error", "\u2715"},
    {"lock", "changes-prevent", ""},  // no common font has a padlock: drawn below
    {"info.circle", "dialog-information", "i"},
    {"arrow.left", "go-previous", "\u2190"},
    {"clock", "appointment-soon", "\u25F7"},
    {"hourglass", "appointment-soon", "\u25F4"},
    {"arrow.up.forward.square", "document-open", "\u2197"},
    {"magnifyingglass", "edit-find", "\u2315"},
    {"gear", "preferences-system", "\u2699"},
    {"shippingbox", "package-x-generic", "\u25A3"},
    {"menubar.rectangle", "preferences-desktop", "\u25AD"},
    {"icloud", "weather-overcast", "\u2601"},
};

// The result points into the constant table, so it stays valid for the whole run; null means the
// name is unknown.
const Symbol* find(std::string_view name) {
    for (const Symbol& symbol : symbols) {
        if (symbol.name == name) return &symbol;
    }
    return nullptr;
}

// Laid out on a 16-unit grid and scaled: at size 32 a unit is 2 pixels, so the body is 20 by 14
// pixels with its corner at (6, 15).
void drawPadlock(QPainter& painter, int size, const QColor& colour) {
    const qreal unit = size / 16.0;
    QPen shackle(colour, 1.6 * unit);
    painter.setPen(shackle);
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse. It
    // ends at 6 units down, where the two straight legs start; they run to 8, half a unit into the
    // body, which leaves no gap.
    painter.drawArc(QRectF(5 * unit, 2 * unit, 6 * unit, 8 * unit), 0, 180 * 16);
    painter.drawLine(QPointF(5 * unit, 6 * unit), QPointF(5 * unit, 8 * unit));
    painter.drawLine(QPointF(11 * unit, 6 * unit), QPointF(11 * unit, 8 * unit));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(3 * unit, 7.5 * unit, 10 * unit, 7 * unit), unit, unit);
}

QIcon drawn(const char* glyph, const QColor& colour) {
    // Icons are asked for on every refresh of a row; each glyph and colour is
    // drawn once (GUI thread only).
    static QHash<QString, QIcon> cache;
    // The colour goes in with its alpha, so two opacities of one colour don't share an icon.
    // Symbols with the same glyph do share one.
    const QString key = QString::fromUtf8(glyph) + QLatin1Char('|') + colour.name(QColor::HexArgb);
    if (auto hit = cache.constFind(key); hit != cache.constEnd()) return *hit;
    QIcon icon;
    for (int size : {16, 24, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = QGuiApplication::font();
        // Three quarters of the icon's size leaves a margin round the glyph: 16 gives 12 pixels,
        // 64 gives 48.
        font.setPixelSize(size * 3 / 4);
        painter.setFont(font);
        painter.setPen(colour);
        if (*glyph == '\0') {
            drawPadlock(painter, size, colour);
        } else {
            painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8(glyph));
        }
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    cache.insert(key, icon);
    return icon;
}

QColor textColour() { return QGuiApplication::palette().color(QPalette::WindowText); }

}  // namespace

QIcon named(std::string_view symbol) {
    const Symbol* known = find(symbol);
    const char* glyph = known ? known->glyph : "\u2022";
    if (known && *known->themeName && QIcon::hasThemeIcon(QString::fromLatin1(known->themeName)))
        return QIcon::fromTheme(QString::fromLatin1(known->themeName));
    // The text colour is read on each call, so after a palette change a new call draws afresh,
    // while icons already handed out keep the old colour.
    return drawn(glyph, textColour());
}

QIcon tinted(std::string_view symbol, const QColor& colour) {
    const Symbol* known = find(symbol);
    return drawn(known ? known->glyph : "\u2022", colour);
}

}  // namespace quillmere::AppIcons
