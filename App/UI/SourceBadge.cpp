/*
 * Shows an app's source as a small tinted label. The constructor sets the font and size policy
 * once and leaves text and colours to setSource(), which can be called again for another source;
 * both come from static functions that work without a badge.
 */
#include "App/UI/SourceBadge.hpp"

namespace quillmere {

SourceBadge::SourceBadge(const AppSource& source, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    small.setWeight(QFont::DemiBold);
    setFont(small);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSource(source);
}

void SourceBadge::setSource(const AppSource& source) {
    const QColor c = colour(source);
    setText(text(source));
    // Each arg() call replaces its marker in both places, so one colour serves the text and, at
    // alpha 38 of 255 (about 15 %), the background. The App Store gives rgb(0,122,255) on
    // rgba(0,122,255,38).
    setStyleSheet(QStringLiteral("QLabel { color: rgb(%1,%2,%3); background-color: rgba(%1,%2,%3,38);"
                                 " border-radius: 7px; padding: 2px 6px; }")
                      .arg(c.red())
                      .arg(c.green())
                      .arg(c.blue()));
}

QString SourceBadge::text(const AppSource& source) {
    switch (source.kind()) {
        case AppSource::Kind::appStore: return QStringLiteral("App Store");
        case AppSource::Kind::homebrewCask: return QStringLiteral("Homebrew");
        case AppSource::Kind::direct: return QStringLiteral("Download");
    }
    // Reached only by a value outside the three kinds, which then reads like a direct download,
    // here and in colour().
    return QStringLiteral("Download");
}

QColor SourceBadge::colour(const AppSource& source) {
    switch (source.kind()) {
        case AppSource::Kind::appStore: return QColor(0, 122, 255);
        case AppSource::Kind::homebrewCask: return QColor(255, 149, 0);
        case AppSource::Kind::direct: return QColor(142, 142, 147);
    }
    return QColor(142, 142, 147);
}

}  // namespace quillmere
