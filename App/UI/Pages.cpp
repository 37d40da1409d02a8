/*
 * Makes the widget for a requested page, panel or sheet and hands it the model and the parent. No
 * widget is kept here, so a repeated call gives a new one, and callers get a plain QWidget without
 * needing the class's header.
 */
#include "App/UI/Pages.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/AppUpdaterController.hpp"
#include "App/UI/ActivityPage.hpp"
#include "App/UI/AppsView.hpp"
#include "App/UI/AutoSyncSection.hpp"
#include "App/UI/FirstRun/FirstRunView.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/MenuBarPanel.hpp"
#include "App/UI/OverviewView.hpp"
#include "App/UI/PairSheet.hpp"
#include "App/UI/ProgressPage.hpp"
#include "App/UI/SettingsCompareView.hpp"
#include "App/UI/ToolsView.hpp"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::Pages {

// The switch has no default case, so compilers that check enum switches can warn when a section is
// added without a page.
QWidget* makePage(SidebarSection section, AppModel& model, QWidget* parent) {
    switch (section) {
        case SidebarSection::overview: return new OverviewView(model, parent);
        case SidebarSection::progress: return new ProgressPage(model, parent);
        case SidebarSection::apps: return new AppsView(model, parent);
        case SidebarSection::tools: return new ToolsView(model, parent);
        case SidebarSection::settings: return new SettingsCompareView(model, parent);
        case SidebarSection::activity: return new ActivityPage(model, parent);
    }
    // Only a value outside the sections could get here: an empty page.
    return new QWidget(parent);
}

// The callback arrives by value and is moved on, which saves a second copy.
QWidget* makePanel(AppModel& model, std::function<void()> openMainWindow, QWidget* parent) {
    return new MenuBarContent(model, std::move(openMainWindow), parent);
}

QWidget* makeFirstRun(AppModel& model, QWidget* parent) {
    return new FirstRunView(model, parent);
}

// Returns the sheet unshown. OverviewView sets its modality and deletion on close, then shows it.
QWidget* makePairSheet(AppModel& model, const PairTarget& target, QWidget* parent) {
    return new PairSheet(model, target, parent);
}

QWidget* makeAutoSyncSection(AppModel& model, QWidget* parent) {
    return new AutoSyncSection(model, parent);
}

}  // namespace quillmere::Pages
