#pragma once

#include "App/Core/Fields/Observable.hpp"
#include "App/UI/ComparisonPage.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QPushButton;
class QTabBar;

namespace quillmere {

class AppModel;
class BusyButton;
class KeyedRows;
class SelectableRows;

// The Apps page: the apps part of the last comparison in three tabs (missing
// here, at different versions, only here), filtered by name. On the first tab
// the user ticks apps, picks how each comes over, opens official sources and
// installs the ticked ones.
class AppsView final : public ComparisonPage {
public:
    enum class Tab { missing, versions, extra };
    static constexpr Tab allTabs[] = {Tab::missing, Tab::versions, Tab::extra};
    static std::string_view rawValue(Tab tab);
    static std::optional<Tab> tab(std::string_view raw);
    // "Missing on this Mac (3)": the count is of the whole report.
    static std::string label(Tab tab, const SetupReport& report);

    // Whether `name` passes the filter: any name with an empty filter, else a
    // case-insensitive containment in the user's locale, the filter as typed.
    static bool matches(std::string_view name, std::string_view search);
    static std::vector<MissingApp> missingList(const SetupReport& report, std::string_view search);
    static std::vector<VersionDifference> versionList(const SetupReport& report, std::string_view search);
    static std::vector<AppRecord> extraList(const SetupReport& report, std::string_view search);
    // True when the list is not empty and all its apps are ticked.
    static bool allSelected(const std::vector<MissingApp>& list, const std::set<std::string>& selected);

    explicit AppsView(AppModel& model, QWidget* parent = nullptr);
    ~AppsView() override;

    Tab currentTab() const { return tab_; }
    void setTab(Tab tab);
    QLineEdit* searchField() const { return search_; }
    QTabBar* tabBar() const { return tabs_; }
    QPushButton* selectButton() const { return select_; }
    BusyButton* installButton() const { return install_; }
    QLabel* explanationLabel() const { return explanation_; }
    // Rows of the tab's list, keyed by bundle identifier.
    const KeyedRows& missingRows() const;
    const KeyedRows& versionRows() const { return *versionRows_; }
    const KeyedRows& extraRows() const { return *extraRows_; }
    // The empty-state placeholders; shown only when the report has nothing for the tab.
    QWidget* nothingMissing() const { return nothingMissing_; }
    QWidget* noVersions() const { return noVersions_; }
    QWidget* noExtras() const { return noExtras_; }
    QWidget* resultsBanner() const { return results_; }

private:
    void refresh();
    void updateTabs();
    void updateResults();
    void updateMissing();
    void updateVersions();
    void updateExtras();
    void updateInstall();
    std::string searchText() const;

    AppModel& model_;
    Tab tab_ = Tab::missing;
    QWidget* page_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QWidget* results_ = nullptr;
    QLabel* resultsText_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QStackedWidget* missingPage_ = nullptr;
    QWidget* nothingMissing_ = nullptr;
    QLabel* nothingMissingText_ = nullptr;
    QWidget* missingListPage_ = nullptr;
    // The missing apps' rows and ticks; the footer's Select button ticks them all or none.
    std::unique_ptr<SelectableRows> missing_;
    QPushButton* select_ = nullptr;
    QLabel* explanation_ = nullptr;
    BusyButton* install_ = nullptr;
    std::unique_ptr<KeyedRows> versionRows_;
    QWidget* noVersions_ = nullptr;
    std::unique_ptr<KeyedRows> extraRows_;
    QWidget* noExtras_ = nullptr;
    Subscriptions modelChanges_;
};

}  // namespace quillmere
