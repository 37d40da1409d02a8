/*
 * Builds a centred column of icon, heading and optional text line, and returns the box that holds
 * it. The box belongs to the given parent.
 */
#include "App/UI/Widgets/CheckmarkState.hpp"

#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/PlainText.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

QWidget* checkmarkState(QWidget* parent, const QString& title, QLabel** description) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    // This stretch and the equal one at the end share the spare height, which centres the content
    // vertically.
    column->addStretch(1);
    auto* icon = new QLabel(box);
    Colours::paintIcon(icon, "checkmark.circle", Colours::Tint::primary, 40);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* heading = plainLabel(box, title);
    QFont large = heading->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    heading->setFont(large);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    // The new label is handed back through the pointer; with null, no label is made.
    if (description != nullptr) {
        *description = plainLabel(box);
        (*description)->setWordWrap(true);
        (*description)->setAlignment(Qt::AlignCenter);
        (*description)->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(*description);
    }
    column->addStretch(1);
    return box;
}

}  // namespace quillmere
