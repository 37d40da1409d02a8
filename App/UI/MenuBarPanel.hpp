#pragma once

#include "App/Core/Fields/Observable.hpp"
#include "App/Core/Model/SidebarSection.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;

namespace quillmere {

class AppModel;
class AutoSyncController;
class JobCenter;

// The menu-bar panel (the tray icon's popup, also reachable from the window's
// menu): whether a comparison runs, its summary, the current batch, what is
// still missing or different, what automatic sync does, and the ways into the
// main window. Rows open the matching page.
class MenuBarContent final : public QWidget {
    Q_OBJECT

public:
    // `openMainWindow` brings the window "main" to the front, opening it when
    // it is closed.
    MenuBarContent(AppModel& model, std::function<void()> openMainWindow, QWidget* parent = nullptr);
    ~MenuBarContent() override;

    static constexpr int panelWidth = 300;

    struct Counts {
        int missingApps = 0;
        int missingTools = 0;  // plus one without Homebrew
        int differentSettings = 0;
    };
    static Counts counts(const SetupReport& report);
    // "Auto-sync off: iCloud Drive not available", "Auto-sync paused",
    // "Auto-sync idle", "Auto-syncing n item(s) via iCloud".
    static std::string autoSyncText(const AutoSyncController& controller);

    // Shows the current batch of `center` in the batch row (hidden without
    // one); the panel shows the app's own on each change of its jobs.
    void showBatch(const JobCenter& center);

    QWidget* spinner() const { return spinner_; }
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* batchRow() const { return batch_; }
    QLabel* batchHeading() const { return batchHeading_; }
    QLabel* batchSummary() const { return batchSummary_; }
    QProgressBar* batchBar() const { return batchBar_; }
    QWidget* countRows() const { return countRows_; }
    QPushButton* countRow(SidebarSection section) const;
    QLabel* countLabel(SidebarSection section) const;
    QLabel* autoSyncIcon() const { return autoSyncIcon_; }
    QLabel* autoSyncLabel() const { return autoSyncText_; }
    // The symbol the automatic-sync line shows: "icloud" or "icloud.slash".
    const char* autoSyncSymbol() const { return autoSyncSymbol_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* compareButton() const { return compare_; }
    QPushButton* quitButton() const { return quit_; }
    QPushButton* updatesButton() const { return updates_; }

private:
    // The width of each row between the panel's margins.
    int rowWidth() const;
    void goTo(std::optional<SidebarSection> section);
    void updateHeader();
    void updateBatch();
    void updateCounts();
    void updateAutoSync();

    AppModel& model_;
    std::function<void()> openMainWindow_;
    QWidget* spinner_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* batch_ = nullptr;
    QLabel* batchHeading_ = nullptr;
    QLabel* batchSummary_ = nullptr;
    QProgressBar* batchBar_ = nullptr;
    QWidget* countRows_ = nullptr;
    QPushButton* apps_ = nullptr;
    QPushButton* tools_ = nullptr;
    QPushButton* settings_ = nullptr;
    QLabel* appsCount_ = nullptr;
    QLabel* toolsCount_ = nullptr;
    QLabel* settingsCount_ = nullptr;
    QLabel* autoSyncIcon_ = nullptr;
    QLabel* autoSyncText_ = nullptr;
    const char* autoSyncSymbol_ = "icloud.slash";
    QPushButton* open_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* quit_ = nullptr;
    QPushButton* updates_ = nullptr;
    Subscriptions modelChanges_;
    Subscriptions jobChanges_;
    Subscriptions autoSyncChanges_;
};

}  // namespace quillmere
