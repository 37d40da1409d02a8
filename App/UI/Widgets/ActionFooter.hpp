#pragma once

#include <QString>

#include <cstddef>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace quillmere {

class BusyButton;

// The bottom of a page that acts on what the user ticked: a divider, then a
// wrapped caption and the page's action button.
struct ActionFooter {
    QLabel* caption = nullptr;
    BusyButton* button = nullptr;
};

// Adds the footer to the end of `column`, its widgets in `parent`. `leading`,
// when given, stands before the caption (the Select button of a list). The
// button is named `buttonName`, and Return anywhere in `scope` presses it.
ActionFooter addActionFooter(QVBoxLayout* column, QWidget* parent, const QString& buttonName, QWidget* scope,
                             QWidget* leading = nullptr);

// "Install 3 Selected".
QString installSelectedLabel(std::size_t ticked);

// The action button for `ticked` rows: its label, the spinner while the work
// runs, and pressable only with something ticked, nothing running and the
// page `ready` for it.
void showAction(BusyButton* button, const QString& label, std::size_t ticked, bool busy, bool ready = true);

}  // namespace quillmere
