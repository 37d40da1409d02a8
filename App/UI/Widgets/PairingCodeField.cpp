/*
 * Builds the line edit for a pairing code and hands the caller a fresh parse of the whole text
 * after each edit by the user.
 */
#include "App/UI/Widgets/PairingCodeField.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QLineEdit>

#include <utility>

namespace quillmere {

QLineEdit* pairingCodeField(QWidget* parent, const QString& objectName,
                            std::function<void(std::optional<PairingCode::Code>)> onEdited) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(QStringLiteral("Pairing code (XXXX-XXXX)"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(field->font().pointSizeF() * 1.4);
    field->setFont(mono);
    // Qt sends textEdited only for the user's edits, so a setText from code doesn't call onEdited.
    QObject::connect(field, &QLineEdit::textEdited, field, [onEdited = std::move(onEdited)](const QString& text) {
        onEdited(PairingCode::parse(text.toStdString()));
    });
    return field;
}

}  // namespace quillmere
