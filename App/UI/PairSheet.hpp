#pragma once

#include "App/UI/PairTarget.hpp"
#include "SyncCore/Secure/PairingCode.hpp"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillmere {

class AppModel;

// The sheet in which the user types the other Mac's pairing code (and, when
// pairing by address, the address) and pairs. It stays open, with "Pair"
// disabled, until the model has paired and compared, and closes itself on
// success; a failure shows the red advice and keeps what was typed.
//
// "Cancel" closes the sheet at once without calling off an attempt: the model
// still finishes it, and its outcome then finds no sheet to touch.
class PairSheet final : public QDialog {
public:
    PairSheet(AppModel& model, const PairTarget& target, QWidget* parent = nullptr);

    // The pairing step of "Pair" and of Return in the code field.
    void pair();

    const PairTarget& target() const { return target_; }
    bool working() const { return working_; }
    bool failed() const { return failed_; }

    // Spaces and tabs at both ends removed; line breaks stay.
    static std::string trimmedHost(const std::string& host);

    // The typed address is there but in no form the sheet understands: the
    // sheet says which forms it takes and "Pair" stays off.
    bool addressRefused() const;
    // The host and port the attempt goes to: a typed address with its port
    // (the usual one when none is typed), or the discovered Mac's.
    std::pair<std::string, std::uint16_t> destination() const;

private:
    void updateControls();

    AppModel& model_;
    PairTarget target_;
    std::optional<PairingCode::Code> code_;  // what the code field stands for
    bool working_ = false;
    bool failed_ = false;

    QLineEdit* address_ = nullptr;
    QLabel* addressProblem_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    QLabel* failure_ = nullptr;
    QPushButton* pairButton_ = nullptr;
};

}  // namespace quillmere
