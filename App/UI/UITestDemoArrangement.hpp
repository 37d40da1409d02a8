#pragma once

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QWidget>

// The demo world's arrangement of the screen for still pictures: the light or
// dark look, a plain backdrop over the whole screen behind the app, and the
// main window at a fixed size in the middle. What this desktop cannot do
// (hiding the other apps, the Dock icon's policy) is left out.
namespace quillmere::UITestDemoWorld {

inline constexpr int windowContentWidth = 1040;
inline constexpr int windowContentHeight = 680;
// The placement looks for the main window at once and after each wait, this
// many times in all.
inline constexpr int placementTries = 40;
inline constexpr int placementWaitMilliseconds = 250;

// The backdrop's fill.
QColor backdropColor(bool dark);
// The palette of the Fusion style in the light or dark look, made legible.
QPalette palette(bool dark);

// Sets the look, puts the backdrop behind the app (when there is a screen) and
// starts placing the main window. Call on the main thread, once the main
// window has been opened.
void arrangeForScreenshots(bool dark);

// The backdrop made by the last arrangement; nothing before one or without a screen.
QWidget* backdrop();

}  // namespace quillmere::UITestDemoWorld
