#include "App/UI/Pages.hpp"

#include "App/Core/AppModel.hpp"
#include "App/Core/AppUpdaterController.hpp"
#include "App/UI/AppsView.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/OverviewView.hpp"
#include "App/UI/PlaceholderPage.hpp"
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
        case SidebarSection::progress: return new PlaceholderPage(SidebarRow::title(section), parent);
        case SidebarSection::apps: return new AppsView(model, parent);
        case SidebarSection::tools: return new ToolsView(model, parent);
        case SidebarSection::settings: return new SettingsCompareView(model, parent);
        case SidebarSection::activity: return new PlaceholderPage(SidebarRow::title(section), parent);
    }
    return new PlaceholderPage(QString(), parent);
}

QWidget* makePanel(AppModel& model, std::function<void()> openMainWindow, QWidget* parent) {
    // A plain panel until the full one lands: the name, the summary, and the
    // buttons to open the window, quit and check for updates.
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* name = new QLabel(QStringLiteral("Quillmere"), panel);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    column->addWidget(name);
    auto* summary = new QLabel(QString::fromStdString(model.summary()), panel);
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    column->addWidget(summary);
    auto* buttons = new QHBoxLayout;
    auto* open = new QPushButton(QStringLiteral("Open Quillmere\u2026"), panel);
    QObject::connect(open, &QPushButton::clicked, panel, [openMainWindow] {
        if (openMainWindow) openMainWindow();
    });
    buttons->addWidget(open);
    buttons->addStretch(1);
    auto* quit = new QPushButton(QStringLiteral("Quit"), panel);
    QObject::connect(quit, &QPushButton::clicked, panel, [] { QApplication::quit(); });
    buttons->addWidget(quit);
    column->addLayout(buttons);
    auto* updates = new QPushButton(QStringLiteral("Check for Updates\u2026"), panel);
    updates->setObjectName(QStringLiteral("menu.checkForUpdates"));
    updates->setFlat(true);
    QObject::connect(updates, &QPushButton::clicked, panel, [panel] {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillmere"),
                                    QString::fromStdString(AppUpdaterController::shared().controller().checkForUpdates()),
                                    QMessageBox::Ok, panel->window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    column->addWidget(updates, 0, Qt::AlignLeft);
    panel->setFixedWidth(300);
    return panel;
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
