#pragma once

class QLabel;
class QString;
class QWidget;

namespace quillmere {

// The platform's empty state for "all alike": a checkmark, a title and, when
// `description` is given, a wrapped line below that the caller fills in.
QWidget* checkmarkState(QWidget* parent, const QString& title, QLabel** description = nullptr);

}  // namespace quillmere
