#pragma once

#include <QColor>
#include <QIcon>

#include <string_view>

namespace quillmere::AppIcons {

// The icon for one of the symbol names the views use ("arrow.clockwise",
// "exclamationmark.triangle.fill" …): the desktop theme's matching icon when
// the theme has one, else a glyph drawn by the app itself, so every icon shows
// on a bare desktop and under the offscreen platform alike.
QIcon named(std::string_view symbol);

// A glyph icon in a given colour (the orange warning, the green dot).
QIcon tinted(std::string_view symbol, const QColor& colour);

}  // namespace quillmere::AppIcons
