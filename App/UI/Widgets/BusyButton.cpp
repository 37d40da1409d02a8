/*
 * Swaps a button's text for a running progress bar while work is under way. The setters store
 * label and busy flag, and present() derives the whole appearance from the two.
 */
#include "App/UI/Widgets/BusyButton.hpp"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QShortcut>

namespace quillmere {

BusyButton::BusyButton(QWidget* parent) : QPushButton(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    indicator_ = new QProgressBar(this);
    indicator_->setRange(0, 0);  // no end known: the bar runs back and forth
    indicator_->setTextVisible(false);
    indicator_->setFixedSize(48, 8);
    layout->addWidget(indicator_, 0, Qt::AlignCenter);
    indicator_->hide();
}

void BusyButton::pressOnReturn(QWidget* scope) {
    // The main Return key and the keypad's Enter are separate keys in Qt, so each needs a
    // shortcut.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, scope);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] {
            // The shortcuts belong to the scope and fire whatever the button's state, hence the
            // check here.
            if (isVisible() && isEnabled()) click();
        });
    }
}

void BusyButton::setLabel(const QString& label) {
    // A label set while busy is kept and appears once the work ends.
    label_ = label;
    present();
}

void BusyButton::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    present();
}

void BusyButton::present() {
    // The width stays that of the label, so the bar around it does not jump.
    setMinimumWidth(fontMetrics().horizontalAdvance(label_) + 32);
    setText(busy_ ? QString() : label_);
    setAccessibleName(busy_ ? QStringLiteral("In progress") : label_);
    indicator_->setVisible(busy_);
}

}  // namespace quillmere
