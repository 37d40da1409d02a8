#pragma once

#include <QColor>
#include <QIcon>

#include <string_view>

namespace quillmere::AppIcons {

// The icon for one of the symbol names the views use ("arrow.clockwise",
// "exclamationmark.triangle.fill" …) in the given colour: the app's own
// drawing of it, else a glyph, so every icon shows on a bare desktop and under
// the offscreen platform alike. An icon in a colour taken from a palette goes
// stale when the look changes: views show those through `Colours::paintIcon`,
// which draws them again then.
QIcon tinted(std::string_view symbol, const QColor& colour);

// Whether the app has its own drawing of the symbol.
bool hasDrawing(std::string_view symbol);

// The app's icon (window, tray, dock).
QIcon application();

}  // namespace quillmere::AppIcons
