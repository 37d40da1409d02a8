#pragma once

#include "SyncCore/Setup/Comparison/SetupReport.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;

namespace quillmere {

class AppModel;
class SelectableRows;

// One differing setting: its tick, what it is (label, key path, note) and
// both Macs' values side by side. The Settings page and the first run's
// Settings tab show the same row.
class SettingRow final : public QWidget {
    Q_OBJECT

public:
    // The most lines a value's text takes in its column.
    static constexpr int valueLines = 3;

    // "dock › tilesize"-style path text: the keys joined with " › ".
    static std::string pathText(const std::vector<std::string>& path);
    // Keeps `rows` at a row per change of `area`, each showing it.
    static void showChanges(SelectableRows& rows, AppModel& model, const SettingsItemDiff& area,
                            const std::string& remoteName);

    SettingRow(AppModel& model, const SettingChange& change, QWidget* parent = nullptr);

    void present(const SettingChange& change, const std::string& remoteName);
    void updateTick();

    const std::string& changeID() const { return id_; }
    QCheckBox* tickBox() const { return tick_; }

private:
    AppModel& model_;
    std::string id_;
    QCheckBox* tick_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* path_ = nullptr;
    QWidget* note_ = nullptr;
    QLabel* noteText_ = nullptr;
    QWidget* local_ = nullptr;
    QWidget* remote_ = nullptr;
};

}  // namespace quillmere
