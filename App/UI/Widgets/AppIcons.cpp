/*
 * Turns a symbol name and a colour into an icon. A name is first looked up among the SVG drawings,
 * which are filled with the colour and rendered; failing that, a font glyph is painted instead.
 * Both paths paint a set of pixmap sizes and keep the finished icon in a static cache without a
 * lock, so calls belong on the GUI thread. The app's own icon is composed once from one of the
 * same drawings.
 */
#include "App/UI/Widgets/AppIcons.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>

namespace quillmere::AppIcons {

namespace {

// Symbols without a drawing of their own, shown as a glyph from the fonts
// every desktop has.
struct Glyph {
    std::string_view name;
    const char* glyph;
};

constexpr Glyph glyphs[] = {
    {"clock", "\u25F7"},
    {"hourglass", "\u25F4"},
    {"arrow.up.forward.square", "\u2197"},
    {"magnifyingglass", "\u2315"},
    {"gear", "\u2699"},
    {"shippingbox", "\u25A3"},
};

// Drawn icons, 24 × 24, in "currentColor", which is replaced by the tint.
// Strokes are 1.8 wide so they stay solid at 16 pixels.
constexpr std::string_view strokeHead =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
    R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)";

// The body is only the inside of the svg element. It inherits the stroke settings of strokeHead,
// so a shape that should be solid has to set its own fill and switch the stroke off.
struct Drawing {
    std::string_view name;
    std::string_view body;
};

// Coordinates must stay within the 24 × 24 view box or they are cut off. Parts written as
// "currentColor" follow the tint, while "#fff" parts, such as the tick on a filled circle, stay
// white in every colour.
constexpr Drawing drawings[] = {
    // A laptop with a phone beside it.
    {"macbook.and.iphone",
     R"(<rect x="2" y="5" width="13" height="9" rx="1.2"/><path d="M1 17.5h15.5"/>)"
     R"(<rect x="17.5" y="8" width="5.5" height="11" rx="1.2"/><path d="M19.5 16.8h1.5"/>)"},
    {"laptopcomputer", R"(<rect x="4" y="5" width="16" height="10.5" rx="1.2"/><path d="M2 19h20"/>)"},
    // The same laptop, with an arrow coming down into its screen.
    {"laptopcomputer.and.arrow.down",
     R"(<rect x="4" y="5" width="16" height="10.5" rx="1.2"/><path d="M2 19h20"/>)"
     R"(<path d="M12 7.6v5.2M9.6 10.6l2.4 2.4 2.4-2.4"/>)"},
    {"arrow.down.circle", R"(<circle cx="12" cy="12" r="9.2"/><path d="M12 7v9.5M8 12.8l4 4 4-4"/>)"},
    {"square.grid.2x2",
     R"(<rect x="3.5" y="3.5" width="7" height="7" rx="1.6"/><rect x="13.5" y="3.5" width="7" height="7" rx="1.6"/>)"
     R"(<rect x="3.5" y="13.5" width="7" height="7" rx="1.6"/><rect x="13.5" y="13.5" width="7" height="7" rx="1.6"/>)"},
    {"terminal", R"(<rect x="2.5" y="4" width="19" height="16" rx="2.2"/><path d="M6.5 9.5l3.2 2.6-3.2 2.6M12 15.2h5.5"/>)"},
    {"slider.horizontal.3",
     R"(<path d="M3 6.5h18M3 12h18M3 17.5h18"/><circle cx="8" cy="6.5" r="2.3" fill="currentColor"/>)"
     R"(<circle cx="16" cy="12" r="2.3" fill="currentColor"/><circle cx="10.5" cy="17.5" r="2.3" fill="currentColor"/>)"},
    {"list.bullet.rectangle",
     R"(<rect x="2.5" y="3.5" width="19" height="17" rx="2.2"/><path d="M10.5 8.5h7M10.5 12h7M10.5 15.5h7"/>)"
     R"(<circle cx="7" cy="8.5" r="0.9" fill="currentColor"/><circle cx="7" cy="12" r="0.9" fill="currentColor"/>)"
     R"(<circle cx="7" cy="15.5" r="0.9" fill="currentColor"/>)"},
    {"arrow.clockwise", R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.8 3.8v5.2h-5.2"/>)"},
    {"checkmark.circle", R"(<circle cx="12" cy="12" r="9.2"/><path d="M7.8 12.3l2.9 2.9 5.5-5.9"/>)"},
    {"checkmark.circle.fill",
     R"(<circle cx="12" cy="12" r="9.6" fill="currentColor" stroke="none"/>)"
     R"(<path d="M7.8 12.3l2.9 2.9 5.5-5.9" stroke="#fff" stroke-width="2.2"/>)"},
    {"checkmark.seal", R"(<path d="M12 2.8l2.6 1.9 3.2-.2 1 3.1 2.6 1.9-1 3.1 1 3.1-2.6 1.9-1 3.1-3.2-.2L12 21.2l-2.6-1.9-3.2.2-1-3.1-2.6-1.9 1-3.1-1-3.1 2.6-1.9 1-3.1 3.2.2z"/><path d="M8.5 12.2l2.4 2.4 4.6-4.9"/>)"},
    {"xmark.circle.fill",
     R"(<circle cx="12" cy="12" r="9.6" fill="currentColor" stroke="none"/>)"
     R"(<path d="M8.6 8.6l6.8 6.8M15.4 8.6l-6.8 6.8" stroke="#fff" stroke-width="2.2"/>)"},
    {"xmark.octagon.fill",
     R"(<path d="M8 2.5h8l5.5 5.5v8L16 21.5H8L2.5 16V8z" fill="currentColor" stroke="none"/>)"
     R"(<path d="M8.8 8.8l6.4 6.4M15.2 8.8l-6.4 6.4" stroke="#fff" stroke-width="2.2"/>)"},
    {"exclamationmark.triangle.fill",
     R"(<path d="M10.3 3.6a2 2 0 0 1 3.4 0l8.3 14.6a2 2 0 0 1-1.7 3H3.7a2 2 0 0 1-1.7-3z" fill="currentColor" stroke="none"/>)"
     R"(<path d="M12 8.8v5M12 17.4v.1" stroke="#fff" stroke-width="2.2"/>)"},
    {"exclamationmark.triangle",
     R"(<path d="M10.3 3.6a2 2 0 0 1 3.4 0l8.3 14.6a2 2 0 0 1-1.7 3H3.7a2 2 0 0 1-1.7-3z"/><path d="M12 9v4.6M12 17.2v.1"/>)"},
    {"info.circle", R"(<circle cx="12" cy="12" r="9.2"/><path d="M12 11v6M12 7.4v.1"/>)"},
    {"icloud", R"(<path d="M7 18.5h10.5a4 4 0 0 0 .4-8A6 6 0 0 0 6.3 9.2 4.7 4.7 0 0 0 7 18.5z"/>)"},
    {"icloud.slash",
     R"(<path d="M7 18.5h10.5a4 4 0 0 0 .4-8A6 6 0 0 0 6.3 9.2 4.7 4.7 0 0 0 7 18.5z"/><path d="M3.5 3.5l17 17"/>)"},
    {"lock", R"(<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8.2 10.5V7.6a3.8 3.8 0 0 1 7.6 0v2.9"/>)"},
    {"circle.fill", R"(<circle cx="12" cy="12" r="8" fill="currentColor" stroke="none"/>)"},
    {"arrow.left", R"(<path d="M20 12H4.5M10.5 6l-6 6 6 6"/>)"},
    {"arrow.left.arrow.right", R"(<path d="M3.5 8.5h17M16 4l4.5 4.5L16 13M20.5 15.5h-17M8 11l-4.5 4.5L8 20"/>)"},
    // The app's own mark: a quill.
    {"quill",
     R"(<path d="M20.5 3.5C13 4.5 8.5 9.5 6.5 16.5l-.8 3.5 2.6-2.6c5.8-.6 10.6-5.7 12.2-13.9z"/>)"
     R"(<path d="M6.5 19.5l7.5-9.5M3.5 21h9"/>)"},
};

// Returns a pointer into the static table, valid for the life of the program, or null for a name
// without a drawing. The one alias is resolved before the search, so hasDrawing() answers true for
// it as well.
const Drawing* drawing(std::string_view name) {
    if (name == "menubar.rectangle") name = "quill";
    for (const Drawing& entry : drawings) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

QIcon rendered(const Drawing& entry, const QColor& colour) {
    static QHash<QString, QIcon> cache;  // GUI thread only
    // The key joins name and colour, as in "lock|#ff0a84ff", so each tint of a symbol gets its own
    // entry.
    const QString key = QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size())) +
                        QLatin1Char('|') + colour.name(QColor::HexArgb);
    if (auto hit = cache.constFind(key); hit != cache.constEnd()) return *hit;
    QByteArray source(strokeHead.data(), static_cast<qsizetype>(strokeHead.size()));
    source.append(entry.body.data(), static_cast<qsizetype>(entry.body.size()));
    source.append("</svg>");
    // Replacing after the parts are joined catches the stroke in the head and the fills in the
    // body in one pass. The colour goes in as #rrggbb, without its alpha.
    source.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(source);
    QIcon icon;
    // The vector is rendered anew for each size instead of scaling one bitmap. At 16 pixels a
    // stroke of 1.8 units comes out 1.2 pixels wide. QIcon does not enlarge pixmaps, so 256 is the
    // largest this icon can deliver.
    for (int size : {12, 16, 18, 20, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    cache.insert(key, icon);
    return icon;
}

const char* glyph(std::string_view name) {
    for (const Glyph& entry : glyphs) {
        if (entry.name == name) return entry.glyph;
    }
    // An unknown name gets a bullet, so the result is never null and drawn() always has something
    // to paint.
    return "\u2022";
}

QIcon drawn(const char* glyph, const QColor& colour) {
    // Icons are asked for on every refresh of a row; each glyph and colour is
    // drawn once (GUI thread only).
    static QHash<QString, QIcon> cache;
    // Keyed by the glyph rather than the symbol name, so all unknown names share one bullet per
    // colour.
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
        // Three quarters of the pixmap, 12 pixels of 16 or 48 of 64, leaves a margin around the
        // glyph.
        font.setPixelSize(size * 3 / 4);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8(glyph));
        painter.end();
        icon.addPixmap(pixmap);
    }
    cache.insert(key, icon);
    return icon;
}

}  // namespace

QIcon tinted(std::string_view symbol, const QColor& colour) {
    if (const Drawing* entry = drawing(symbol)) return rendered(*entry, colour);
    return drawn(glyph(symbol), colour);
}

// Built on the first call and kept from then on. QPixmap needs a running QGuiApplication, so that
// call must not come before one exists.
QIcon application() {
    // The mark in white on the app's blue, for the window and the tray.
    static const QIcon icon = [] {
        // The lookup is dereferenced unchecked, so the "quill" entry has to stay in the drawings
        // table.
        const QIcon mark = rendered(*drawing("quill"), Qt::white);
        QIcon result;
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 106, 220));
            // The corner radius and the inset grow with the size. At 64 pixels the radius is about
            // 14 and the inset 64 / 6 = 10, which leaves 44 for the mark; at 16 the inset is 2 and
            // the mark 12.
            const qreal corner = size * 0.22;
            painter.drawRoundedRect(QRectF(0, 0, size, size), corner, corner);
            const int inset = size / 6;
            painter.drawPixmap(inset, inset, mark.pixmap(size - 2 * inset, size - 2 * inset));
            painter.end();
            result.addPixmap(pixmap);
        }
        return result;
    }();
    return icon;
}

bool hasDrawing(std::string_view symbol) { return drawing(symbol) != nullptr; }

}  // namespace quillmere::AppIcons
