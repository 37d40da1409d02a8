#pragma once

#include "SyncCore/Secure/PairingCode.hpp"

#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

namespace quillmere {

// The field a pairing code is typed into, alike in the pair sheet and the
// first run: large fixed-width letters, the code's form as its placeholder,
// and what was typed read as a code on every edit (nothing while it isn't one).
QLineEdit* pairingCodeField(QWidget* parent, const QString& objectName,
                            std::function<void(std::optional<PairingCode::Code>)> onEdited);

}  // namespace quillmere
