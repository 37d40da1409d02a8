#pragma once

#include "App/Core/Fields/Observable.hpp"
#include "App/UI/PairTarget.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QFormLayout;
class QLabel;
class QPushButton;

namespace quillmere {

class AppModel;
class KeyedRows;
// Kept out of this header: Qt's meta-object compiler can't read the headers
// they need.
struct DiscoveredMac;
struct PeerRecord;

// The Overview page: what this Mac is and whether it is sharing, its pairing
// code, the paired Macs (each can be forgotten), the Macs on the network (each
// can be paired with, as can any address), and automatic sync.
class OverviewView final : public QWidget {
    Q_OBJECT

public:
    explicit OverviewView(AppModel& model, QWidget* parent = nullptr);
    ~OverviewView() override;

    // Shown in place of the search for other Macs while discovery is off.
    static constexpr const char* discoveryOffText =
        "Local-network discovery is off on this computer, so other Macs can't be found here. Use \u201cPair by "
        "Address\u2026\u201d with the other Mac's address (and its port when it shows one other than 47831).";

    // The network list: discovered Macs without those already paired (by
    // machine identifier only), in discovery order.
    static std::vector<DiscoveredMac> unpairedDiscovered(const std::vector<DiscoveredMac>& discovered,
                                                         const std::vector<PeerRecord>& peers);

    // The value shown in the "This Mac" row titled `title`; nothing when that
    // row is hidden.
    std::optional<QString> thisMacValue(const QString& title) const;
    const std::optional<PairTarget>& pairTarget() const { return pairTarget_; }
    QWidget* pairSheet() const { return sheet_.data(); }
    QCheckBox* loginToggle() const { return loginToggle_; }

private:
    void updateThisMac();
    void updateCode();
    void updatePeers();
    void updateDiscovered();
    void updateVirtualCode();
    void loginToggled(bool enabled);
    void presentPairSheet(PairTarget target);

    AppModel& model_;
    QFormLayout* thisMac_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* macOS_ = nullptr;
    QLabel* apps_ = nullptr;
    QLabel* homebrew_ = nullptr;
    QLabel* commandLineTools_ = nullptr;
    QLabel* sharing_ = nullptr;
    QCheckBox* loginToggle_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* noPeers_ = nullptr;
    std::unique_ptr<KeyedRows> peerRows_;
    QLabel* looking_ = nullptr;
    QLabel* discoveryOff_ = nullptr;
    std::unique_ptr<KeyedRows> discoveredRows_;
    QWidget* virtualRow_ = nullptr;
    QLabel* virtualCode_ = nullptr;
    std::optional<PairTarget> pairTarget_;
    QPointer<QWidget> sheet_;
    Subscriptions modelChanges_;
};

}  // namespace quillmere
