#pragma once

#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "App/Core/Fields/Observable.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"

#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace quillmere {

class AppModel;
class BusyButton;
class KeyedRows;
class SelectableRows;

// The new Mac's last first-run step: what differs from the Mac it paired
// with, in three tabs with the default ticks applied, and "Bring It Over".
// While the comparison runs it says so; when it failed (and no report is
// there) it shows the error and offers to compare again.
class FirstRunDifferencesView final : public QWidget {
public:
    explicit FirstRunDifferencesView(AppModel& model, QWidget* parent = nullptr);
    ~FirstRunDifferencesView() override;

    // "Apps (3)", "Terminal Tools (0)", "Settings (5)": the settings count is
    // the number of setting changes over every area.
    static std::string tabLabel(FirstRunModel::Tab tab, const SetupReport& report);

    // Which face shows: 0 the differences, 1 the error, 2 "Comparing…".
    int face() const;
    QSize sizeHint() const override;
    // The scrolling list of one tab.
    QScrollArea* list(FirstRunModel::Tab tab) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void present();
    void updateLists();
    void updateTicks();
    void updateTab();
    void updateBring();
    void fitWidth();
    int layoutMargins() const;

    AppModel& model_;
    QStackedWidget* faces_ = nullptr;
    QLabel* title_ = nullptr;
    std::map<FirstRunModel::Tab, QAbstractButton*> tabs_;
    QStackedWidget* lists_ = nullptr;
    std::unique_ptr<SelectableRows> apps_;
    std::unique_ptr<SelectableRows> tools_;
    // A section per settings area.
    std::unique_ptr<KeyedRows> settings_;
    BusyButton* bring_ = nullptr;
    QLabel* error_ = nullptr;
    Subscriptions modelChanges_;
    Subscriptions firstRunChanges_;
};

}  // namespace quillmere
