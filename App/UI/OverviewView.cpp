/*
 * Builds the Overview page once, in the constructor, and afterwards rewrites its texts, rows and
 * visibility as the model changes. The subscriptions run update methods that read the model's
 * present values afresh, and the constructor calls the same methods for the first fill. User
 * actions go the other way: "Forget" and a failed login switch reach the model directly, while
 * both kinds of pair button end in one method that opens a single modal sheet. Subscriptions and
 * sheet both hold callbacks into this view, so the destructor detaches them before the members go.
 */
#include "App/UI/OverviewView.hpp"
#include "App/UI/Widgets/Colours.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Discovery/DiscoveredMac.hpp"
#include "App/Core/Services/LoginItem.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/Core/Services/AppServices.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "App/UI/Pages.hpp"
#include "App/UI/Widgets/PlainText.hpp"
#include "App/UI/Widgets/TextStyles.hpp"
#include "SyncCore/Secure/PairingCode.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillmere {

namespace {

QGroupBox* section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    return box;
}


}  // namespace

// Checks every discovered Mac against the paired ones. A Mac without a machine identifier can't be
// matched, so it stays in the list even if its name equals a paired Mac's. With A, B and an
// unidentified C discovered and B paired, the result is A, C.
std::vector<DiscoveredMac> OverviewView::unpairedDiscovered(const std::vector<DiscoveredMac>& discovered,
                                                            const std::vector<PeerRecord>& peers) {
    std::vector<DiscoveredMac> shown;
    for (const auto& mac : discovered) {
        bool paired = false;
        if (mac.machineID) {
            // The `||` keeps an earlier match, so a later peer with another identifier can't turn
            // it back to false.
            for (const auto& peer : peers) paired = paired || peer.machineID == *mac.machineID;
        }
        if (!paired) shown.push_back(mac);
    }
    return shown;
}

OverviewView::OverviewView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content take the viewport's width. Otherwise it would keep a size of its own and
    // the word-wrapped texts would not follow the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 20);
    form->setSpacing(14);
    scroll->setWidget(content);

    // This Mac.
    auto* thisMacBox = section(QStringLiteral("This Mac"), content);
    // Kept as a member because rows are later hidden through the layout and looked up in it by
    // title.
    thisMac_ = new QFormLayout(thisMacBox);
    thisMac_->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    name_ = plainLabel(thisMacBox);
    macOS_ = plainLabel(thisMacBox);
    apps_ = plainLabel(thisMacBox);
    homebrew_ = plainLabel(thisMacBox);
    commandLineTools_ = plainLabel(thisMacBox);
    sharing_ = plainLabel(thisMacBox);
    for (QLabel* value : {name_, macOS_, apps_, homebrew_, commandLineTools_, sharing_}) {
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    thisMac_->addRow(QStringLiteral("Name"), name_);
    thisMac_->addRow(QStringLiteral("macOS"), macOS_);
    thisMac_->addRow(QStringLiteral("Apps"), apps_);
    thisMac_->addRow(QStringLiteral("Homebrew"), homebrew_);
    thisMac_->addRow(QStringLiteral("Command Line Tools"), commandLineTools_);
    thisMac_->addRow(QStringLiteral("Sharing"), sharing_);
    loginToggle_ = new QCheckBox(QStringLiteral("Open Quillmere at login"), thisMacBox);
    // Set before `toggled` is connected below, so showing the present state doesn't run
    // loginToggled and write that state back.
    loginToggle_->setChecked(LoginItem::isEnabled());
    // A row with a single widget spans both columns and has no label item, which thisMacValue has
    // to allow for.
    thisMac_->addRow(loginToggle_);
    QObject::connect(loginToggle_, &QCheckBox::toggled, this, [this](bool on) { loginToggled(on); });
    form->addWidget(thisMacBox);

    // Pair another Mac.
    auto* pairBox = section(QStringLiteral("Pair another Mac"), content);
    auto* pairRow = new QHBoxLayout(pairBox);
    auto* pairText = new QVBoxLayout;
    pairText->setSpacing(4);
    pairText->addWidget(plainLabel(pairBox, QStringLiteral("Pairing code for this Mac")));
    auto* explain = secondary(plainLabel(
        pairBox, QStringLiteral("To pair, enter this code on the other Mac. It changes every 10 minutes.")));
    explain->setWordWrap(true);
    pairText->addWidget(explain);
    pairText->addStretch(1);
    // The texts take the spare width and the code keeps its own, so a narrow window wraps the
    // explanation and leaves the code whole.
    pairRow->addLayout(pairText, 1);
    code_ = plainLabel(pairBox);
    code_->setObjectName(QStringLiteral("overview.pairingCode"));
    code_->setAccessibleName(QStringLiteral("Pairing code for this Mac"));
    QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    codeFont.setPointSize(28);
    codeFont.setWeight(QFont::DemiBold);
    code_->setFont(codeFont);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pairRow->addWidget(code_, 0, Qt::AlignTop);
    form->addWidget(pairBox);

    // Paired Macs.
    auto* peersBox = section(QStringLiteral("Paired Macs"), content);
    auto* peersColumn = new QVBoxLayout(peersBox);
    noPeers_ = secondary(plainLabel(peersBox, QStringLiteral("None yet.")));
    peersColumn->addWidget(noPeers_);
    // The rows sit in a container of their own below the "None yet." note; updatePeers shows that
    // note just while the list is empty.
    peerRows_ = std::make_unique<KeyedRows>(new QWidget(peersBox));
    peersColumn->addWidget(peerRows_->container());
    form->addWidget(peersBox);

    // Macs on the network.
    auto* networkBox = section(QStringLiteral("Macs on your network"), content);
    auto* networkColumn = new QVBoxLayout(networkBox);
    // This note and the discovery-off one below are never both shown: updateDiscovered picks at
    // most one of them.
    looking_ = secondary(plainLabel(networkBox, QStringLiteral("Looking for other Macs running Quillmere\u2026")));
    networkColumn->addWidget(looking_);
    discoveryOff_ = secondary(plainLabel(networkBox, QString::fromUtf8(discoveryOffText)));
    discoveryOff_->setObjectName(QStringLiteral("overview.discoveryOff"));
    discoveryOff_->setWordWrap(true);
    networkColumn->addWidget(discoveryOff_);
    discoveredRows_ = std::make_unique<KeyedRows>(new QWidget(networkBox));
    networkColumn->addWidget(discoveredRows_->container());
    auto* byAddress = new QPushButton(QStringLiteral("Pair by Address\u2026"), networkBox);
    networkColumn->addWidget(byAddress, 0, Qt::AlignLeft);
    // This target has no name and an empty host, and the missing name is what makes the sheet show
    // its address field.
    QObject::connect(byAddress, &QPushButton::clicked, this, [this] { presentPairSheet(PairTarget::byAddress()); });
    // Title and code share one widget, so a single setVisible hides the whole row.
    virtualRow_ = new QWidget(networkBox);
    auto* virtualLayout = new QHBoxLayout(virtualRow_);
    virtualLayout->setContentsMargins(0, 0, 0, 0);
    virtualLayout->addWidget(plainLabel(virtualRow_, QStringLiteral("Test Mac code")));
    virtualLayout->addStretch(1);
    virtualCode_ = plainLabel(virtualRow_);
    virtualCode_->setObjectName(QStringLiteral("uitest.virtualCode"));
    virtualCode_->setAccessibleName(QStringLiteral("Test Mac code"));
    virtualCode_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    virtualLayout->addWidget(virtualCode_);
    networkColumn->addWidget(virtualRow_);
    form->addWidget(networkBox);

    // Automatic sync.
    form->addWidget(Pages::makeAutoSyncSection(model_, content));
    // Takes up the height left over in a tall window, so the sections stay together at the top.
    form->addStretch(1);

    // The subscriptions come after all the widgets because the update methods use the label and
    // row pointers without a null check. Collecting them in one object lets the destructor end
    // them with one call.
    modelChanges_ += model_.local.observe([this] { updateThisMac(); });
    modelChanges_ += model_.serverStatus.observe([this] { updateThisMac(); });
    modelChanges_ += model_.pairingCode.observe([this] { updateCode(); });
    // The paired Macs decide both lists. Forgetting a Mac removes its paired row and, if it is
    // still discovered, brings it back among the Macs on the network.
    modelChanges_ += model_.peers.observe([this] {
        updatePeers();
        updateDiscovered();
    });
    // Only the dots depend on who is online, but they are painted as part of filling the rows, so
    // the whole list is synced again.
    modelChanges_ += model_.onlinePeers.observe([this] { updatePeers(); });
    modelChanges_ += model_.discovered.observe([this] { updateDiscovered(); });
    modelChanges_ += model_.discoveryAvailable.observe([this] { updateDiscovered(); });
    modelChanges_ += model_.virtualCode.observe([this] { updateVirtualCode(); });
    // The first fill from the model's present values. Without it the notes would show whatever the
    // state, such as "None yet." beside a Mac that is already paired.
    updateThisMac();
    updateCode();
    updatePeers();
    updateDiscovered();
    updateVirtualCode();
}

OverviewView::~OverviewView() {
    // Ends the model's callbacks first: they capture `this` and write to labels and row holders,
    // which must not happen once the members start to go.
    modelChanges_.cancel();
    if (sheet_) {
        // The sheet, a child, goes with the widgets below this view, after
        // this view's own members: its end must not reach them then.
        sheet_->disconnect(this);
        sheet_->close();
    }
}

// Takes the first row whose label equals the title. Nothing comes back for an unknown title, a
// hidden row or a field that isn't a label. While the model has no local data, "Apps" gives
// nothing but "Sharing" still gives its text.
std::optional<QString> OverviewView::thisMacValue(const QString& title) const {
    for (int row = 0; row < thisMac_->rowCount(); ++row) {
        // The item is tested before its widget is taken because it is null for the login toggle's
        // row. The cast passes a null on, and the check below skips that row.
        auto* label = qobject_cast<QLabel*>(thisMac_->itemAt(row, QFormLayout::LabelRole)
                                                ? thisMac_->itemAt(row, QFormLayout::LabelRole)->widget()
                                                : nullptr);
        auto* value = thisMac_->itemAt(row, QFormLayout::FieldRole);
        if (!label || !value || label->text() != title) continue;
        if (!thisMac_->isRowVisible(row)) return std::nullopt;
        auto* field = qobject_cast<QLabel*>(value->widget());
        return field ? std::optional<QString>(field->text()) : std::nullopt;
    }
    return std::nullopt;
}

// Serves two subscriptions, so it rewrites every row whichever field changed. The name and the
// sharing status don't depend on the local data and are set in any case.
void OverviewView::updateThisMac() {
    name_->setText(fromStd(model_.services().parts().machineName));
    const auto& local = model_.local();
    // Hides label and value together until the local data is there, so no title stands beside an
    // empty value.
    for (QLabel* row : {macOS_, apps_, homebrew_, commandLineTools_}) thisMac_->setRowVisible(row, local.has_value());
    if (local) {
        macOS_->setText(fromStd(local->osVersion));
        apps_->setText(QString::number(local->apps.size()));
        // The homebrew entry is there only when Homebrew was found, so its absence is read as "Not
        // installed" and its version is touched only after the test.
        homebrew_->setText(local->tools.homebrew ? fromStd(local->tools.homebrew->version)
                                                 : QStringLiteral("Not installed"));
        commandLineTools_->setText(local->tools.commandLineTools ? QStringLiteral("Installed")
                                                                 : QStringLiteral("Not installed"));
    }
    sharing_->setText(fromStd(model_.serverStatus()));
}

void OverviewView::updateCode() { code_->setText(fromStd(PairingCode::display(model_.pairingCode()))); }

// Turns the model's paired Macs into rows keyed by machine identifier, so a Mac that changes its
// name or address keeps its key. The first callback builds a row without any peer's data; the
// second writes the peer at that index into it.
void OverviewView::updatePeers() {
    const auto& peers = model_.peers();
    noPeers_->setVisible(peers.empty());
    std::vector<std::string> keys;
    for (const auto& peer : peers) keys.push_back(peer.machineID.rawValue);
    // Keys and `peers` have the same order and length, which is what makes `peers[index]` the Mac
    // of the row's key. The fill callback holds `peers` by reference, so it may run only during
    // this call.
    peerRows_->sync(
        keys,
        [](std::size_t) {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* dot = new QLabel(row);
            // The row's labels are told apart by this property, so the fill callback can find them
            // without keeping pointers. A label added here needs a role and a branch there.
            dot->setProperty("role", QStringLiteral("dot"));
            layout->addWidget(dot, 0, Qt::AlignVCenter);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            auto* name = plainLabel(row);
            name->setProperty("role", QStringLiteral("name"));
            texts->addWidget(name);
            auto* address = caption(plainLabel(row));
            address->setProperty("role", QStringLiteral("address"));
            texts->addWidget(address);
            layout->addLayout(texts);
            layout->addStretch(1);
            auto* forget = new QPushButton(QStringLiteral("Forget"), row);
            forget->setFlat(true);
            forget->setProperty("role", QStringLiteral("forget"));
            Colours::paintText(forget, Colours::Tint::red);  // destructive
            layout->addWidget(forget, 0, Qt::AlignVCenter);
            return row;
        },
        [this, &peers](QWidget* row, std::size_t index) {
            const PeerRecord& peer = peers[index];
            for (auto* label : row->findChildren<QLabel*>()) {
                const QString role = label->property("role").toString();
                if (role == QLatin1String("dot")) {
                    const bool online = model_.onlinePeers().count(peer.machineID) > 0;
                    Colours::paintIcon(label, "circle.fill", online ? Colours::Tint::green : Colours::Tint::secondary, 8);
                    // Says in words what the dot otherwise shows by colour alone.
                    label->setAccessibleName(online ? QStringLiteral("Online") : QStringLiteral("Not reached"));
                } else if (role == QLatin1String("name")) {
                    label->setText(fromStd(peer.name));
                    label->setObjectName(QStringLiteral("peer:") + fromStd(peer.name));
                } else if (role == QLatin1String("address")) {
                    label->setText(fromStd(peer.host) + QLatin1Char(':') + QString::number(peer.port));
                }
            }
            auto* forget = row->findChild<QPushButton*>();
            // A row can be filled more than once. Without this, each fill would leave another
            // handler on the button, and one press would also act for the Macs shown earlier.
            forget->disconnect(this);
            // Forgets the Mac this row shows now, read when pressed.
            const MachineID id = peer.machineID;
            // Captures the identifier and not the peer, since `peers` belongs to the update call.
            // The search runs in the list as it is at the press: a Mac that has gone meanwhile
            // does nothing, and one with a new address is forgotten by its present record.
            QObject::connect(forget, &QPushButton::clicked, this, [this, id] {
                for (const auto& p : model_.peers()) {
                    if (p.machineID == id) {
                        // A copy, because `p` refers into the very list that forgetting changes.
                        // The return that follows also keeps the loop from going on over that
                        // changed list.
                        const PeerRecord chosen = p;
                        model_.forget(chosen);
                        return;
                    }
                }
            });
        });
}

// Runs when the discovered Macs, the paired Macs or the availability of discovery change, since
// all three decide what this section shows.
void OverviewView::updateDiscovered() {
    const std::vector<DiscoveredMac> shown = unpairedDiscovered(model_.discovered(), model_.peers());
    // Without discovery nothing will turn up: say so, and how to pair instead.
    const bool discovering = model_.discoveryAvailable();
    // While discovering, the note goes as soon as one unpaired Mac is listed. With discovery off,
    // the other note shows instead, and Macs still in the list keep their rows.
    looking_->setVisible(discovering && shown.empty());
    discoveryOff_->setVisible(!discovering);
    std::vector<std::string> keys;
    // The name is part of the key, so a renamed Mac gets a new one: "a1" named "Studio" gives
    // "a1", a line break, "Studio".
    for (const auto& mac : shown) keys.push_back(mac.id() + "\n" + mac.name);
    discoveredRows_->sync(
        keys,
        [](std::size_t) {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* icon = new QLabel(row);
            // Painted when the row is built, because the fill callback recognises the icon by its
            // having a pixmap.
            Colours::paintIcon(icon, "laptopcomputer", Colours::Tint::primary, 16);
            layout->addWidget(icon, 0, Qt::AlignVCenter);
            auto* name = plainLabel(row);
            layout->addWidget(name, 0, Qt::AlignVCenter);
            layout->addStretch(1);
            layout->addWidget(new QPushButton(QStringLiteral("Pair\u2026"), row), 0, Qt::AlignVCenter);
            return row;
        },
        [this, &shown](QWidget* row, std::size_t index) {
            const DiscoveredMac& mac = shown[index];
            for (auto* label : row->findChildren<QLabel*>()) {
                // The label without a pixmap is the name. Setting text on the other one would
                // replace the icon.
                if (label->pixmap().isNull()) label->setText(fromStd(mac.name));
            }
            auto* pair = row->findChild<QPushButton*>();
            pair->setObjectName(QStringLiteral("discovered:") + fromStd(mac.name));
            pair->setAccessibleName(QStringLiteral("Pair with ") + fromStd(mac.name));
            // Drops the handler of an earlier fill, so one press asks for the Mac shown now and no
            // other.
            pair->disconnect(this);
            // Holds a copy of the Mac, since `shown` is gone by the time the button is pressed.
            QObject::connect(pair, &QPushButton::clicked, this, [this, mac] {
                presentPairSheet(PairTarget::discovered(mac.name, mac.host, mac.port));
            });
        });
}

// Without a code the row is hidden and the old text is left in it unseen.
void OverviewView::updateVirtualCode() {
    const auto& code = model_.virtualCode();
    if (code) virtualCode_->setText(fromStd(*code));
    virtualRow_->setVisible(code.has_value());
}

// Tries the change, logs a failure, then sets the box from the real state. If switching on fails,
// the box is ticked by the click, the failure is logged, and the box is unticked again.
void OverviewView::loginToggled(bool enabled) {
    if (auto failure = LoginItem::set(enabled)) {
        model_.log(ActivityEntry::Kind::failure, "Open at login: " + *failure);
    }
    // The toggle shows what is true now, not what was clicked.
    const QSignalBlocker quiet(loginToggle_);
    // With signals on, correcting the box would emit `toggled` and run this method again with the
    // opposite value.
    loginToggle_->setChecked(LoginItem::isEnabled());
}

// Opens the sheet for a discovered Mac or for a typed address. `sheet_` is a QPointer that becomes
// null when the sheet is deleted, which is what lets the next press through.
void OverviewView::presentPairSheet(PairTarget target) {
    if (sheet_) return;  // one sheet at a time; it is modal anyway
    pairTarget_ = target;
    QWidget* sheet = Pages::makePairSheet(model_, target, this);
    sheet_ = sheet;
    // QDialog honours this for accept and reject as well, so success and "Cancel" both delete the
    // sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // Keeps pairTarget() in step with the sheet: the target is there from the press until the
    // sheet is deleted.
    QObject::connect(sheet, &QObject::destroyed, this, [this] { pairTarget_.reset(); });
    sheet->show();
}

}  // namespace quillmere
