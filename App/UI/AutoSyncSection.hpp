#pragma once

#include "App/Core/AutoSync/AutoSyncController.hpp"
#include "App/Core/Fields/Observable.hpp"
#include "Platform/Scheduler.hpp"

#include <QGroupBox>

#include <chrono>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QWidget;

namespace quillmere {

class AppModel;
class KeyedRows;

// The last section of the Overview: whether automatic sync through iCloud
// Drive can run, its pause switch, and one row per settings area with its
// switch, its status and, for a switched-on area that waits for a first copy,
// the button that publishes this Mac's copy. It follows the automatic-sync
// controller's fields; every control stays usable, the controller decides
// what runs.
class AutoSyncSection final : public QGroupBox {
public:
    explicit AutoSyncSection(AppModel& model, QWidget* parent = nullptr);
    ~AutoSyncSection() override;

    // How long ago, in the short relative style of the status line: "42 sec",
    // "5 min, 3 sec", "2 hr, 15 min", "3 days, 4 hr".
    static std::string relative(std::chrono::seconds elapsed);

    // The row of an area, for tests and the window's own look-ups.
    QWidget* row(const std::string& item) const;
    QLabel* unavailableNote() const { return unavailable_; }
    QCheckBox* pauseToggle() const { return pause_; }

private:
    void updateAvailable();
    void updatePaused();
    void updateRows();
    void updateStatuses();

    AppModel& model_;
    std::shared_ptr<AutoSyncController> controller_;
    QWidget* unavailableRow_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QCheckBox* pause_ = nullptr;
    std::unique_ptr<KeyedRows> rows_;
    Subscriptions changes_;
    Timer ticker_;  // keeps the "Synced … ago" texts current
};

}  // namespace quillmere
