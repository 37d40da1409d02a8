#pragma once

#include <QColor>
#include <QIcon>

#include <string_view>

namespace quillmere::AppIcons {

// The icon for one of the symbol names the views use ("arrow.clockwise",
// "exclamationmark.triangle.fill" …) in the application palette's text colour:
// the app's own drawing of it; for a symbol without one, the desktop theme's
// matching icon, else a glyph, so every icon shows on a bare desktop and under
// the offscreen platform alike.
QIcon named(std::string_view symbol);

// The same in a given colour (the orange warning, the green dot).
QIcon tinted(std::string_view symbol, const QColor& colour);

// Whether the app has its own drawing of the symbol.
bool hasDrawing(std::string_view symbol);

// The app's icon (window, tray, dock).
QIcon application();

}  // namespace quillmere::AppIcons
