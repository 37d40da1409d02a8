#pragma once

#include "App/Core/Fields/Observable.hpp"
#include "App/UI/ComparisonPage.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QLabel;

namespace quillmere {

class AppModel;
class BusyButton;
class KeyedRows;

// The Settings page: every setting that differs between this Mac and the
// compared Mac, grouped by area, each with both values; the ticked ones are
// copied to this Mac.
class SettingsCompareView final : public ComparisonPage {
public:
    // Every change of the area is ticked (an area without changes counts as ticked).
    static bool allTicked(const SettingsItemDiff& area, const std::set<std::string>& selected);
    // "dock › tilesize"-style path text: the keys joined with " › ".
    static std::string pathText(const std::vector<std::string>& path);
    static std::string footerText(const SetupReport& report);
    static std::string applyLabel(std::size_t ticked);

    explicit SettingsCompareView(AppModel& model, QWidget* parent = nullptr);
    ~SettingsCompareView() override;

    QWidget* settingsMatch() const { return match_; }
    QLabel* settingsMatchText() const { return matchText_; }
    // Area sections keyed by item.
    const KeyedRows& areas() const { return *areas_; }
    BusyButton* applyButton() const { return apply_; }
    QLabel* footer() const { return footer_; }

private:
    void refresh();
    void updateAreas();
    void updateApply();

    AppModel& model_;
    QWidget* match_ = nullptr;
    QLabel* matchText_ = nullptr;
    QWidget* page_ = nullptr;
    std::unique_ptr<KeyedRows> areas_;
    QLabel* footer_ = nullptr;
    BusyButton* apply_ = nullptr;
    Subscriptions modelChanges_;
};

}  // namespace quillmere
