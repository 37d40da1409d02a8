#include "App/UI/FirstRun/FirstRunView.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "App/Core/Services/LaunchOptions.hpp"
#include "App/Core/Discovery/PeerAddress.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/FirstRun/FirstRunDifferencesView.hpp"
#include "App/UI/FirstRun/FirstRunLook.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/PlainText.hpp"
#include "App/UI/Widgets/PairingCodeField.hpp"
#include "App/UI/Widgets/TextStyles.hpp"
#include "SyncCore/Secure/PairingCode.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace quillmere {

namespace {

constexpr int narrowWidth = 480;

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QLabel* scaled(QLabel* label, double factor, bool bold = false) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// Adds a text of the step centred, its lines balanced for the step's width.
void addText(QVBoxLayout* column, QLabel* label) {
    balanceLines(label, narrowWidth);
    addCentred(column, label);
}

QVBoxLayout* centredColumn(QWidget* widget, int spacing) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // The whole fixed width for every row (texts centre themselves, buttons
    // are placed centred): wrapped texts then get their height for that width,
    // where a column shrunk to its guessed width wrapped them early and cut
    // off what came below.
    widget->setFixedWidth(narrowWidth);
    return column;
}

}  // namespace

// MARK: - Welcome

RoleStep::RoleStep(AppModel& model, QWidget* parent) : QWidget(parent) {
    auto* column = centredColumn(this, 20);
    addText(column, scaled(plainLabel(QStringLiteral("Welcome to Quillmere"), this), 2.0, true));
    addText(column,
            secondary(scaled(plainLabel(QStringLiteral("Is this your new Mac or your existing Mac?"), this), 1.25)));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    struct Choice {
        const char* title;
        const char* symbol;
        const char* identifier;
        FirstRunModel::Role role;
    };
    for (const Choice& choice : {Choice{"This is my new Mac", "laptopcomputer.and.arrow.down", "firstrun.new",
                                        FirstRunModel::Role::newMac},
                                 Choice{"This is my existing Mac", "laptopcomputer", "firstrun.existing",
                                        FirstRunModel::Role::existingMac}}) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(choice.identifier));
        button->setText(QString::fromUtf8(choice.title));
        Colours::paintIcon(button, choice.symbol, Colours::Tint::primary);
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        button->setMinimumHeight(72);
        const FirstRunModel::Role role = choice.role;
        connect(button, &QToolButton::clicked, this, [&model, role] { model.firstRun().role = role; });
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);
}

// MARK: - The existing Mac

ExistingMacStep::ExistingMacStep(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = centredColumn(this, 16);

    waiting_ = new QWidget(this);
    auto* waitingColumn = centredColumn(waiting_, 16);
    addText(waitingColumn,
            scaled(plainLabel(QStringLiteral("On your new Mac, choose \"This is my new Mac\" and enter this code:"),
                              waiting_),
                   1.25));
    code_ = plainLabel(QString(), waiting_);
    code_->setObjectName(QStringLiteral("firstrun.code"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(40);
    mono.setWeight(QFont::DemiBold);
    code_->setFont(mono);
    code_->setWordWrap(false);  // a code is one line
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    waitingColumn->addWidget(code_);

    byAddress_ = new QWidget(waiting_);
    auto* byAddressColumn = centredColumn(byAddress_, 8);
    byAddressNote_ = secondary(plainLabel(QString(), byAddress_));
    byAddressNote_->setObjectName(QStringLiteral("firstrun.byAddress"));
    addCentred(byAddressColumn, byAddressNote_);
    addresses_ = plainLabel(QString(), byAddress_);
    addresses_->setObjectName(QStringLiteral("firstrun.addresses"));
    QFont addressFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    addressFont.setPointSizeF(font().pointSizeF() * 1.25);
    addresses_->setFont(addressFont);
    addresses_->setWordWrap(false);  // an address per line, never broken
    addresses_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    addCentred(byAddressColumn, addresses_);
    waitingColumn->addWidget(byAddress_);

    auto* spinner = new WaitingIndicator(22, waiting_);
    spinner->setObjectName(QStringLiteral("firstrun.waiting"));
    addCentred(waitingColumn, spinner);
    addText(waitingColumn, plainLabel(QStringLiteral("Waiting for your new Mac\u2026"), waiting_));
    column->addWidget(waiting_);

    success_ = new QWidget(this);
    auto* successColumn = centredColumn(success_, 16);
    auto* tick = new QLabel(success_);
    Colours::paintIcon(tick, "checkmark.circle.fill", Colours::Tint::green, 48);
    tick->setAlignment(Qt::AlignHCenter);
    successColumn->addWidget(tick);
    addText(successColumn, scaled(plainLabel(QStringLiteral("All set: carry on on your new Mac"), success_), 1.5, true));
    column->addWidget(success_);

    changes_ += model_.peers.observe([this] { present(); });
    changes_ += model_.pairingCode.observe([this] { present(); });
    changes_ += model_.discoveryAvailable.observe([this] { updateAddresses(); });

    // The watcher: the Macs paired now are the known ones; look at once and
    // then every second.
    std::set<MachineID> known;
    for (const auto& peer : model_.peers()) known.insert(peer.machineID);
    knownPeerIDs_ = std::move(known);
    present();
    look();
    if (!finish_.isPending()) ticker_ = model_.mainExecutor().repeatEvery(std::chrono::seconds(1), [this] { look(); });
}

ExistingMacStep::~ExistingMacStep() {
    changes_.cancel();
    ticker_.cancel();
    // A success wait cut short still ends the first run.
    if (finish_.isPending()) {
        finish_.cancel();
        model_.firstRun().skip();
    }
}

std::optional<MachineID> ExistingMacStep::newPeerID() const {
    if (!knownPeerIDs_) return std::nullopt;
    for (const auto& peer : model_.peers()) {
        if (!knownPeerIDs_->contains(peer.machineID)) return peer.machineID;
    }
    return std::nullopt;
}

void ExistingMacStep::look() {
    if (finish_.isPending()) return;
    updateAddresses();
    if (!newPeerID()) model_.reloadPeers();
    if (!newPeerID()) return;
    ticker_.cancel();
    finish_ = model_.mainExecutor().runAfter(std::chrono::seconds(3), [this] { model_.firstRun().skip(); });
}

void ExistingMacStep::present() {
    const bool paired = newPeerID().has_value();
    waiting_->setVisible(!paired);
    success_->setVisible(paired);
    code_->setText(fromStd(PairingCode::display(model_.pairingCode())));
    // The layout kept the height this label had before its large font took
    // effect and cut the code off at the bottom: the code's own height is the
    // least it gets.
    code_->setMinimumHeight(code_->sizeHint().height());
}

void ExistingMacStep::updateAddresses() {
    const std::vector<std::string> addresses =
        model_.discoveryAvailable() ? std::vector<std::string>{} : model_.addressesToReachHere();
    byAddress_->setVisible(!addresses.empty());
    if (addresses.empty()) return;
    const QString note = QStringLiteral("Local-network discovery is off on this computer, so your new Mac won't "
                                        "find it by itself. On your new Mac, choose \u201cEnter code\u201d and type ") +
                         (addresses.size() == 1 ? QStringLiteral("this address:")
                                                : QStringLiteral("one of these addresses:"));
    // Looked at every second: balanced again only when the wording changed.
    if (byAddressNote_->text() != note) {
        byAddressNote_->setText(note);
        balanceLines(byAddressNote_, narrowWidth);
    }
    QStringList lines;
    for (const std::string& address : addresses) lines << fromStd(address);
    addresses_->setText(lines.join(QLatin1Char('\n')));
}

// MARK: - The new Mac

NewMacStep::NewMacStep(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = centredColumn(this, 16);
    addText(column, scaled(plainLabel(QStringLiteral("Pick the Mac you're carrying your setup from"), this), 1.25));
    looking_ = secondary(plainLabel(QStringLiteral("Looking for other Macs running Quillmere\u2026"), this));
    addText(column, looking_);

    auto* macs = new QWidget(this);
    macs_ = std::make_unique<KeyedRows>(macs);
    column->addWidget(macs);

    auto* enterCode = new QPushButton(QStringLiteral("Enter code"), this);
    enterCode->setObjectName(QStringLiteral("firstrun.enterCode"));
    enterCode->setAutoDefault(false);
    enterCode->setCheckable(true);
    enterCode_ = enterCode;
    connect(enterCode, &QPushButton::clicked, this, [this] {
        usingManual_ = true;
        selected_.reset();
        updateEntry();
    });
    addCentred(column, enterCode);

    virtualCode_ = plainLabel(QString(), this);
    virtualCode_->setObjectName(QStringLiteral("uitest.virtualCode"));
    if (LaunchOptions::current().uitestDemo) {
        // Present for automation, invisible in the pictures.
        QPalette clear = virtualCode_->palette();
        clear.setColor(QPalette::WindowText, Qt::transparent);
        virtualCode_->setPalette(clear);
    }
    column->addWidget(virtualCode_);

    entry_ = new QWidget(this);
    auto* entryColumn = centredColumn(entry_, 16);
    address_ = new QLineEdit(entry_);
    address_->setPlaceholderText(QStringLiteral("Address (e.g. 192.168.1.112)"));
    connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) {
        manualAddress_ = text.toStdString();
        updateEntry();
    });
    entryColumn->addWidget(address_);
    codeField_ = pairingCodeField(entry_, QStringLiteral("firstrun.codeField"), [this](std::optional<PairingCode::Code> code) {
        code_ = std::move(code);
        updateEntry();
    });
    // Return presses "Pair", the window's default action.
    connect(codeField_, &QLineEdit::returnPressed, this, [this] {
        if (pair_->isEnabled()) pair();
    });
    connect(address_, &QLineEdit::returnPressed, this, [this] {
        if (pair_->isEnabled()) pair();
    });
    entryColumn->addWidget(codeField_);
    error_ = plainLabel(QString(), entry_);
    error_->setObjectName(QStringLiteral("firstrun.pairError"));
    Colours::paintText(error_, Colours::Tint::red);
    addCentred(entryColumn, error_);
    pair_ = new QPushButton(QStringLiteral("Pair"), entry_);
    pair_->setObjectName(QStringLiteral("firstrun.pair"));
    pair_->setDefault(true);
    connect(pair_, &QPushButton::clicked, this, [this] { pair(); });
    addCentred(entryColumn, pair_);
    column->addWidget(entry_);

    modelChanges_ += model_.discovered.observe([this] { updateDiscovered(); });
    modelChanges_ += model_.discoveryAvailable.observe([this] { updateDiscovered(); });
    modelChanges_ += model_.virtualCode.observe([this] { updateVirtualCode(); });
    modelChanges_ += model_.lastError.observe([this] { updateEntry(); });
    // The entry shows whether a pairing runs or has failed.
    firstRunChanges_ += model_.firstRun().isPairing.observe([this] { updateEntry(); });
    firstRunChanges_ += model_.firstRun().pairingFailed.observe([this] { updateEntry(); });
    updateDiscovered();
    updateVirtualCode();
    updateEntry();
}

// A typed address may carry the port of a copy that could not have the usual
// one; a text that is no address form is passed on as typed, and the pairing
// says why it cannot be reached.
std::string NewMacStep::targetHost() const {
    if (selected_) return selected_->host;
    const auto typed = PeerAddress::parse(manualAddress_);
    return typed ? typed->host : manualAddress_;
}

std::uint16_t NewMacStep::targetPort() const {
    if (selected_) return selected_->port;
    const auto typed = PeerAddress::parse(manualAddress_);
    return typed ? typed->port : PeerAddress::defaultPort;
}

void NewMacStep::updateVirtualCode() {
    const auto& code = model_.virtualCode();
    virtualCode_->setVisible(code.has_value());
    if (code) virtualCode_->setText(fromStd(PairingCode::display(*code)));
}

void NewMacStep::updateDiscovered() {
    const std::vector<DiscoveredMac> list = model_.discovered();
    looking_->setVisible(list.empty());
    // Without discovery nothing would ever be found: say so, and how to go on.
    looking_->setText(model_.discoveryAvailable()
                          ? QStringLiteral("Looking for other Macs running Quillmere\u2026")
                          : QStringLiteral("Local-network discovery is off on this computer. Choose \u201cEnter "
                                           "code\u201d and type the other Mac's address."));
    // Balanced anew for the text it shows: the width left from the shorter
    // one squeezed the longer into three lines.
    balanceLines(looking_, narrowWidth);
    std::vector<std::string> keys;
    for (const auto& mac : list) keys.push_back(mac.id());
    macs_->sync(
        keys,
        [&](std::size_t) -> QWidget* {
            auto* button = new QPushButton;
            button->setAutoDefault(false);
            button->setCheckable(true);  // the picked Mac stays pressed, with a tick
            button->setMinimumWidth(220);
            return button;
        },
        [&](QWidget* row, std::size_t index) {
            auto* button = static_cast<QPushButton*>(row);
            const DiscoveredMac mac = list[index];
            button->setText(literalMnemonicText(mac.name));
            button->setObjectName(fromStd("firstrun.mac:" + mac.name));
            button->disconnect(this);
            connect(button, &QPushButton::clicked, this, [this, mac] {
                selected_ = mac;
                usingManual_ = false;
                updateEntry();
            });
        });
    updatePicked();
}

void NewMacStep::updatePicked() {
    for (const auto& mac : model_.discovered()) {
        auto* button = static_cast<QPushButton*>(macs_->row(mac.id()));
        if (!button) continue;
        const bool picked = selected_ && selected_->id() == mac.id();
        button->setChecked(picked);
        Colours::paintIcon(button, picked ? "checkmark.circle.fill" : "", Colours::Tint::green);
    }
    enterCode_->setChecked(usingManual_);
}

void NewMacStep::updateEntry() {
    updatePicked();
    const FirstRunModel& firstRun = model_.firstRun();
    entry_->setVisible(showsCodeEntry());
    address_->setVisible(usingManual_);
    error_->setVisible(firstRun.pairingFailed());
    error_->setText(model_.lastError()
                        ? fromStd(*model_.lastError())
                        : QStringLiteral("That didn't work. Check the code (it changes every 10 minutes) and try again."));
    balanceLines(error_, narrowWidth);
    pair_->setEnabled(!firstRun.isPairing() && code_.has_value() && !targetHost().empty());
}

void NewMacStep::pair() {
    if (!pair_->isEnabled()) return;
    model_.firstRunPair(targetHost(), targetPort(), code_);
    updateEntry();
}

// MARK: - The frame

FirstRunView::FirstRunView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(40, 40, 40, 40);
    column_->setSpacing(24);
    // The step sits between two flexible spaces of equal weight, so it is
    // centred in the room above "Skip setup"; with the weight on one of them
    // only, the other stayed at its least and pushed the step to the top.
    column_->addSpacerItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    column_->setStretch(0, 1);
    column_->addStretch(1);
    auto* skip = new QPushButton(QStringLiteral("Skip setup"), this);
    skip->setObjectName(QStringLiteral("firstrun.skip"));
    skip->setFlat(true);
    skip->setAutoDefault(false);
    skip->setForegroundRole(QPalette::PlaceholderText);
    connect(skip, &QPushButton::clicked, this, [this] { model_.firstRun().skip(); });
    addCentred(column_, skip);

    changes_ += model_.firstRun().role.observe([this] { showStep(); });
    changes_ += model_.firstRun().pairedThisSession.observe([this] { showStep(); });
    showStep();
}

FirstRunView::Step FirstRunView::stepNow() const {
    const FirstRunModel& firstRun = model_.firstRun();
    if (!firstRun.role()) return Step::role;
    if (*firstRun.role() == FirstRunModel::Role::existingMac) return Step::existingMac;
    return firstRun.pairedThisSession() ? Step::differences : Step::newMac;
}

void FirstRunView::showStep() {
    const Step now = stepNow();
    if (shown_ == now) return;
    shown_ = now;
    // A step starts afresh each time it comes on screen. The old one may be
    // inside its own button's click, so it goes once that has returned.
    if (step_) {
        column_->removeWidget(step_);
        step_->hide();
        step_->deleteLater();
    }
    switch (now) {
    case Step::role: step_ = new RoleStep(model_, this); break;
    case Step::existingMac: step_ = new ExistingMacStep(model_, this); break;
    case Step::differences: step_ = new FirstRunDifferencesView(model_, this); break;
    case Step::newMac: step_ = new NewMacStep(model_, this); break;
    }
    // Between the leading space and the trailing one. The differences take
    // the room the frame has, up to their own widest, and the height left
    // over, so a long list shows many rows before it scrolls.
    const bool differences = now == Step::differences;
    insertCentred(column_, 1, step_, differences ? 100 : 0);
    step_->show();
}

}  // namespace quillmere
