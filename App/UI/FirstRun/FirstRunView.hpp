#pragma once

#include "App/Core/Discovery/DiscoveredMac.hpp"
#include "App/Core/Fields/Observable.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Model/MachineID.hpp"
#include "SyncCore/Secure/PairingCode.hpp"

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quillmere {

class AppModel;
class KeyedRows;

// The welcome step: is this the new Mac or the existing one?
class RoleStep final : public QWidget {
public:
    explicit RoleStep(AppModel& model, QWidget* parent = nullptr);
};

// The existing Mac's step: this Mac's pairing code (and, without discovery, the
// addresses to type for this Mac), and a watcher that reloads the paired Macs
// every second until a Mac that wasn't paired when the step came on screen
// has paired; 3 s after that the first run ends.
class ExistingMacStep final : public QWidget {
public:
    explicit ExistingMacStep(AppModel& model, QWidget* parent = nullptr);
    // Leaving the step calls the watcher off; a success wait under way is cut
    // short and the first run ends at once.
    ~ExistingMacStep() override;

    // The first paired Mac not known when the step came on screen.
    std::optional<MachineID> newPeerID() const;

private:
    void look();
    void present();
    // Without discovery the new Mac can't find this one: the addresses it
    // can type instead, as the network is now.
    void updateAddresses();

    AppModel& model_;
    std::optional<std::set<MachineID>> knownPeerIDs_;
    QWidget* waiting_ = nullptr;
    QLabel* code_ = nullptr;
    QWidget* byAddress_ = nullptr;
    QLabel* byAddressNote_ = nullptr;
    QLabel* addresses_ = nullptr;
    QWidget* success_ = nullptr;
    Timer ticker_;
    Timer finish_;
    Subscriptions changes_;
};

// The new Mac's step: pick the other Mac (or type its address), type its code
// and pair.
class NewMacStep final : public QWidget {
public:
    explicit NewMacStep(AppModel& model, QWidget* parent = nullptr);

    // The host and port a pairing goes to: the picked Mac's, else the typed
    // address (as typed) on the standard port.
    std::string targetHost() const;
    std::uint16_t targetPort() const;
    bool showsCodeEntry() const { return selected_.has_value() || usingManual_; }

private:
    void updateDiscovered();
    void updateVirtualCode();
    void updateEntry();
    void updatePicked();
    void pair();

    AppModel& model_;
    std::optional<DiscoveredMac> selected_;
    bool usingManual_ = false;
    std::string manualAddress_;
    std::optional<PairingCode::Code> code_;  // what the code field stands for

    QLabel* looking_ = nullptr;
    std::unique_ptr<KeyedRows> macs_;
    QPushButton* enterCode_ = nullptr;
    QLabel* virtualCode_ = nullptr;
    QWidget* entry_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* pair_ = nullptr;
    Subscriptions modelChanges_;
    Subscriptions firstRunChanges_;
};

// The frame of the first run: the current step and, under it, "Skip setup".
class FirstRunView final : public QWidget {
public:
    explicit FirstRunView(AppModel& model, QWidget* parent = nullptr);

    QWidget* currentStep() const { return step_; }

private:
    enum class Step { role, existingMac, differences, newMac };
    Step stepNow() const;
    void showStep();

    AppModel& model_;
    QVBoxLayout* column_ = nullptr;
    QWidget* step_ = nullptr;
    std::optional<Step> shown_;
    Subscriptions changes_;
};

}  // namespace quillmere
