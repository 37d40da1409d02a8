#pragma once

class QFrame;
class QLabel;
class QWidget;

namespace quillmere {

// The few text looks the pages share, so a caption reads the same on every
// page and in the panel.

// Grey text beside the main text: the palette's placeholder colour, which the
// app's colours keep legible in both looks.
QLabel* secondary(QLabel* label);
// A smaller secondary line under a title.
QLabel* caption(QLabel* label);
// Digits of equal width, so counts and times that change don't shift their
// neighbours; the widget's own face where its digits already are.
void useMonospacedDigits(QWidget* widget);
// A thin sunken line between groups of a page.
QFrame* divider(QWidget* parent);

}  // namespace quillmere
