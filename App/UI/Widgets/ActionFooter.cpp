/*
 * Builds the closing row of a page and sets the state of its action button. The returned struct
 * holds plain pointers and owns nothing: the button belongs to the parent widget.
 */
#include "App/UI/Widgets/ActionFooter.hpp"

#include "App/UI/Widgets/BusyButton.hpp"
#include "App/UI/Widgets/PlainText.hpp"
#include "App/UI/Widgets/TextStyles.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere {

ActionFooter addActionFooter(QVBoxLayout* column, QWidget* parent, const QString& buttonName, QWidget* scope,
                             QWidget* leading) {
    column->addWidget(divider(parent));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);  // the caption keeps clear of the buttons
    if (leading != nullptr) row->addWidget(leading, 0, Qt::AlignVCenter);
    ActionFooter footer;
    footer.caption = caption(plainLabel(parent));
    footer.caption->setWordWrap(true);
    // The caption alone has a stretch factor, so it takes the spare width and the button stays at
    // the end.
    row->addWidget(footer.caption, 1);
    footer.button = new BusyButton(parent);
    footer.button->setObjectName(buttonName);
    footer.button->pressOnReturn(scope);
    row->addWidget(footer.button);
    column->addLayout(row);
    return footer;
}

QString installSelectedLabel(std::size_t ticked) {
    return QStringLiteral("Install ") + QString::number(ticked) + QStringLiteral(" Selected");
}

void showAction(BusyButton* button, const QString& label, std::size_t ticked, bool busy, bool ready) {
    button->setLabel(label);
    button->setBusy(busy);
    // Three ticked rows, idle and ready, enable the button; zero ticked disables it. This also
    // gates the Return shortcut, whose handler checks isEnabled().
    button->setEnabled(ticked > 0 && !busy && ready);
}

}  // namespace quillmere
