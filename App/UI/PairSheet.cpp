/*
 * Collects a pairing code, plus an address when the target has no name, and hands them to the
 * model to pair. Edits are stored in `target_` or `code_` and followed by updateControls, which
 * derives the warnings, the sheet's height and the "Pair" button from the state. `working_` marks
 * a running attempt and blocks a second one until the model's callback clears it.
 */
#include "App/UI/PairSheet.hpp"
#include "App/UI/Widgets/Colours.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Discovery/PeerAddress.hpp"
#include "App/UI/Widgets/PairingCodeField.hpp"
#include "App/UI/Widgets/PlainText.hpp"
#include "SyncCore/Secure/PairingCode.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

// With a tab and a space before "mac.local" and a space after it, first is 2 and last is 10, so 9
// characters are kept. A host of blanks alone returns early, since substr would throw at npos.
std::string PairSheet::trimmedHost(const std::string& host) {
    const auto first = host.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = host.find_last_not_of(" \t");
    return host.substr(first, last - first + 1);
}

PairSheet::PairSheet(AppModel& model, const PairTarget& target, QWidget* parent)
    : QDialog(parent), model_(model), target_(target) {
    setWindowTitle(QStringLiteral("Pair"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    // A name another Mac advertised: shown as written.
    auto* title = plainLabel(this, target_.name ? QStringLiteral("Pair with ") + fromStd(*target_.name)
                                                : QStringLiteral("Pair with a Mac"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    auto* hint = new QLabel(
        QStringLiteral("On the other Mac, open Quillmere \u2192 Overview and read the pairing code shown there."), this);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(hint);

    // For a discovered Mac both address widgets stay null, so later code must test them before
    // use.
    if (!target_.name) {
        address_ = new QLineEdit(this);
        address_->setPlaceholderText(QStringLiteral("Address (e.g. 192.168.1.112 or Mac-Name.local)"));
        address_->setText(QString::fromStdString(target_.host));
        // `textEdited` reports typing and not setText. The text is stored untrimmed; destination()
        // cleans it up for the attempt.
        connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) {
            target_.host = text.toStdString();
            updateControls();
        });
        column->addWidget(address_);
        addressProblem_ = plainLabel(this, fromStd(std::string(PeerAddress::expectedForm)));
        addressProblem_->setObjectName(QStringLiteral("pairsheet.addressProblem"));
        addressProblem_->setWordWrap(true);
        Colours::paintText(addressProblem_, Colours::Tint::red);
        column->addWidget(addressProblem_);
    }

    codeField_ = pairingCodeField(this, QStringLiteral("pairsheet.code"), [this](std::optional<PairingCode::Code> code) {
        code_ = std::move(code);
        updateControls();
    });
    // Return in the code field pairs, whatever the address says.
    connect(codeField_, &QLineEdit::returnPressed, this, [this] { pair(); });
    column->addWidget(codeField_);

    failure_ = new QLabel(QStringLiteral("That didn't work. Check the code (it changes every 10 minutes) and that "
                                         "Quillmere is running there."),
                          this);
    failure_->setWordWrap(true);
    Colours::paintText(failure_, Colours::Tint::red);
    column->addWidget(failure_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Otherwise "Cancel" would become the default button on getting the focus, and Return would
    // close the sheet.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    pairButton_ = new QPushButton(QStringLiteral("Pair"), this);
    pairButton_->setObjectName(QStringLiteral("pairsheet.pair"));
    pairButton_->setDefault(true);
    connect(pairButton_, &QPushButton::clicked, this, [this] { pair(); });
    buttons->addWidget(pairButton_, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    setFixedWidth(420);
    updateControls();
}

bool PairSheet::addressRefused() const {
    // A discovered Mac's address is used as discovery gave it; an empty one
    // is "not typed yet", not refused.
    return target_.name == std::nullopt && !trimmedHost(target_.host).empty() &&
           !PeerAddress::parse(target_.host, target_.port);
}

// Call this after any change to the state it reads. Visibility comes first because the height
// depends on which warnings show.
void PairSheet::updateControls() {
    failure_->setVisible(failed_);
    if (addressProblem_) addressProblem_->setVisible(addressRefused());
    // The sheet's width is fixed, so its wrapped texts need the height their
    // lines take at that width, or they are cut off as they appear.
    layout()->activate();
    // Zero or less means the layout offers no height for this width, so the present height stays.
    const int needed = heightForWidth(width());
    if (needed > 0) setFixedHeight(needed);
    pairButton_->setEnabled(!working_ && code_.has_value() && !target_.host.empty() &&
                            !addressRefused());
}

// A typed address is split into host and port by the parser. A discovered Mac's host is only
// trimmed and keeps its own port.
std::pair<std::string, std::uint16_t> PairSheet::destination() const {
    if (!target_.name) {
        if (auto typed = PeerAddress::parse(target_.host, target_.port)) return {typed->host, typed->port};
    }
    return {trimmedHost(target_.host), target_.port};
}

void PairSheet::pair() {
    // Return in the code field can arrive both by its signal and as a press of the default button;
    // `working_` stops the second. The check also guarantees that `code_` has a value below.
    if (!code_ || working_ || addressRefused()) return;
    working_ = true;
    failed_ = false;
    updateControls();

    // The attempt outlives a cancelled sheet: its ending checks that the sheet
    // is still there before touching it.
    QPointer<PairSheet> sheet(this);
    auto [host, port] = destination();
    model_.pair(std::move(host), port, code_, [sheet](bool paired) {
        if (!sheet) return;
        sheet->working_ = false;
        if (paired) {
            // Accepting may delete the sheet, so nothing touches it afterwards.
            sheet->accept();
            return;
        }
        sheet->failed_ = true;
        // Shows the advice and enables "Pair" again for another try, with the code and address
        // still in place.
        sheet->updateControls();
    });
}

}  // namespace quillmere
