/*
 * Builds a static page, a bold title over a muted note, held in the vertical centre by equal
 * stretches above and below them.
 */
#include "App/UI/PlaceholderPage.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    QFont large = heading->font();
    // Sized from the inherited font, so a 10 point default gives a 14 point heading and a larger
    // default scales with it.
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    heading->setFont(large);
    column->addWidget(heading);
    auto* note = new QLabel(QStringLiteral("This page is not part of this build yet."), this);
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    column->addStretch(1);
}

}  // namespace quillmere
