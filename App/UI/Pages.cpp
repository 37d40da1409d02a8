#include "App/UI/Pages.hpp"

#include "App/Core/AppModel.hpp"
#include "App/Core/AppUpdaterController.hpp"
#include "App/UI/ActivityPage.hpp"
#include "App/UI/AppsView.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/MenuBarPanel.hpp"
#include "App/UI/OverviewView.hpp"
#include "App/UI/PlaceholderPage.hpp"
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

// Pages that have not landed in this build show a placeholder; each line below
// becomes `return new TheirPage(model, parent);` as they do.

QWidget* makePage(SidebarSection section, AppModel& model, QWidget* parent) {
    switch (section) {
        case SidebarSection::overview: return new OverviewView(model, parent);
        case SidebarSection::progress: return new ProgressPage(model, parent);
        case SidebarSection::apps: return new AppsView(model, parent);
        case SidebarSection::tools: return new ToolsView(model, parent);
        case SidebarSection::settings: return new SettingsCompareView(model, parent);
        case SidebarSection::activity: return new ActivityPage(model, parent);
    }
    return new PlaceholderPage(QString(), parent);
}

QWidget* makePanel(AppModel& model, std::function<void()> openMainWindow, QWidget* parent) {
    return new MenuBarContent(model, std::move(openMainWindow), parent);
}

QWidget* makeFirstRun(AppModel& model, QWidget* parent) {
    // Until the guided flow lands: a way past it.
    auto* page = new PlaceholderPage(QStringLiteral("Welcome to Quillmere"), parent);
    auto* skip = new QPushButton(QStringLiteral("Skip setup"), page);
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(page->layout()->count() - 1, skip, 0, Qt::AlignHCenter);
    QObject::connect(skip, &QPushButton::clicked, page, [&model] { model.firstRun().skip(); });
    return page;
}

QWidget* makePairSheet(AppModel&, const PairTarget& target, QWidget* parent) {
    auto* sheet = new QDialog(parent);
    sheet->setWindowTitle(QStringLiteral("Pair"));
    auto* column = new QVBoxLayout(sheet);
    auto* title = new QLabel(target.name ? QStringLiteral("Pair with ") + QString::fromStdString(*target.name)
                                         : QStringLiteral("Pair with a Mac"),
                             sheet);
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    column->addWidget(new QLabel(QStringLiteral("Pairing from this window is not part of this build yet."), sheet));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    column->addWidget(cancel, 0, Qt::AlignRight);
    sheet->setFixedWidth(420);
    return sheet;
}

QWidget* makeAutoSyncSection(AppModel&, QWidget* parent) {
    auto* box = new QGroupBox(QStringLiteral("Automatic sync"), parent);
    auto* column = new QVBoxLayout(box);
    auto* note = new QLabel(QStringLiteral("Automatic sync settings are not part of this build yet."), box);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    return box;
}

}  // namespace quillmere::Pages
