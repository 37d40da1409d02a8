#include "App/UI/Widgets/SearchField.hpp"

#include <QKeyEvent>

namespace quillmere {

namespace {

bool isReturn(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

}  // namespace

SearchField::SearchField(const QString& prompt, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(prompt);
    setClearButtonEnabled(true);
}

bool SearchField::event(QEvent* event) {
    // Claiming the key before the page's shortcuts see it keeps Return here.
    if (event->type() == QEvent::ShortcutOverride && isReturn(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void SearchField::keyPressEvent(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
    // The field lets Return go on to its parents; nothing above it should act on it.
    if (isReturn(event)) event->accept();
}

}  // namespace quillmere
