/*
 * Puts the application together: the main window with its menu, an optional tray icon and the
 * pop-up panel, all working on one shared model. Construction only builds the window; launch()
 * shows it, adds the tray and queues startUpTask(), which starts the model once the event loop
 * runs. The panel is made on first use and then kept, and showPanel() places it afresh each time.
 * Window and panel borrow the model by reference, so the destructor deletes them while model_
 * still holds it.
 */
#include "App/UI/QuillmereApp.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/AppUpdaterController.hpp"
#include "App/UI/Widgets/AppIcons.hpp"
#include "App/UI/AppStyle.hpp"
#include "App/UI/Pages.hpp"
#include "App/UI/PanelPopup.hpp"
#include "App/UI/RootView.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere {

namespace {

// The check gives its answer before the box is made. open() returns at once, so the box must be on
// the heap, and it deletes itself when closed.
void showUpdateCheck(QWidget* over) {
    const std::string answer = AppUpdaterController::shared().controller().checkForUpdates();
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillmere"), QString::fromStdString(answer),
                                QMessageBox::Ok, over);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace

QuillmereWindow::QuillmereWindow(AppModel& model, std::function<void()> showPanel, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Quillmere"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);

    QMenu* appMenu = menuBar()->addMenu(QStringLiteral("Quillmere"));
    appMenu_ = appMenu;
    QAction* about = appMenu->addAction(QStringLiteral("About Quillmere"));
    QObject::connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(this, QStringLiteral("About Quillmere"),
                           QStringLiteral("Quillmere carries your setup from one computer to another."));
    });
    QAction* updates = appMenu->addAction(QStringLiteral("Check for Updates\u2026"));
    QObject::connect(updates, &QAction::triggered, this, [this] { showUpdateCheck(this); });
    appMenu->addSeparator();
    QAction* panel = appMenu->addAction(QStringLiteral("Show Menu-Bar Panel"));
    QObject::connect(panel, &QAction::triggered, this, [showPanel] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (showPanel) showPanel();
    });
    appMenu->addSeparator();
    QAction* quit = appMenu->addAction(QStringLiteral("Quit Quillmere"));
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, qApp, &QApplication::quit);

    root_ = new RootView(model, this);
    setCentralWidget(root_);
}

// In global coordinates, as PanelPopup::placement() expects. An empty rectangle means the title
// has no place in the menu bar, and showPanel() then picks another anchor.
QRect QuillmereWindow::appMenuTitle() const {
    const QRect local = menuBar()->actionGeometry(appMenu_->menuAction());
    if (!local.isValid()) return {};
    return QRect(menuBar()->mapToGlobal(local.topLeft()), local.size());
}

QList<QRect> QuillmereWindow::toolbarControls() const {
    QList<QRect> controls;
    // The search goes through all descendants, so toolbars inside the root view are found as well.
    for (const QToolBar* toolbar : findChildren<QToolBar*>()) {
        if (!toolbar->isVisible()) continue;
        for (QAction* action : toolbar->actions()) {
            QWidget* control = toolbar->widgetForAction(action);
            // The flexible gap before the controls is no control.
            if (!control || !control->isVisible() || control->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding)
                continue;
            controls.append(QRect(control->mapToGlobal(QPoint(0, 0)), control->size()));
        }
    }
    return controls;
}

QuillmereApp::QuillmereApp(std::shared_ptr<AppModel> model, LaunchOptions options, Hooks hooks)
    : model_(std::move(model)), options_(std::move(options)), hooks_(std::move(hooks)) {
    // The style goes in before the window is built, so its widgets are created with it in place.
    AppStyle::install();
    QApplication::setWindowIcon(AppIcons::application());
    // The callback captures this but runs only from a menu action, when the object is complete.
    window_ = new QuillmereWindow(*model_, [this] { showPanel(); });
    window_->setAttribute(Qt::WA_DeleteOnClose, false);  // closing hides it; the tray can bring it back
}

QuillmereApp::QuillmereApp(std::shared_ptr<AppModel> model, LaunchOptions options)
    : QuillmereApp(std::move(model), std::move(options), Hooks{}) {}

QuillmereApp::~QuillmereApp() {
    // Views hold the model by reference: they go first. The tray's menu
    // lives in the window, so the tray goes before it.
    delete tray_;
    tray_ = nullptr;
    delete panel_.data();
    delete window_.data();
}

void QuillmereApp::launch() {
    window_->show();
    if (hooks_.useTray && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(AppIcons::application(), this);
        tray_->setToolTip(QStringLiteral("Quillmere"));
        // A tray icon does not take ownership of its context menu, so the window is made its
        // parent and frees it.
        auto* menu = new QMenu(window_);
        QObject::connect(menu->addAction(QStringLiteral("Open Quillmere\u2026")), &QAction::triggered, this,
                         [this] { openMainWindow(); });
        QObject::connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, qApp, &QApplication::quit);
        tray_->setContextMenu(menu);
        QObject::connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a plain click opens the panel; other activations, such as the one for the
            // context menu, are left alone.
            if (reason == QSystemTrayIcon::Trigger) showPanel();
        });
        tray_->show();
    }
    // The start-up task runs from the event loop whether or not an icon ever
    // appears: a desktop without a tray still gets a working app.
    QTimer::singleShot(0, this, [this] { startUpTask(); });
}

void QuillmereApp::startUpTask() {
    // Lets the start-up run once, however often it is called.
    if (started_) return;
    started_ = true;
    if (options_.uitest) {
        openMainWindow();
        // The demo option counts only together with uitest, and the arranging is done before the
        // model starts.
        if (options_.uitestDemo && hooks_.arrangeForScreenshots) hooks_.arrangeForScreenshots();
    } else {
        AppUpdaterController::shared();  // starts the updater
    }
    model_->start();
}

void QuillmereApp::openMainWindow() {
    if (!window_) return;
    window_->show();
    // Clears only the minimized bit, so a maximized window comes back maximized.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}

// Works out an anchor in global coordinates, then leaves the position to PanelPopup::placement().
void QuillmereApp::showPanel() {
    if (!panel_) {
        auto* popup = new PanelPopup;
        popup->setContent(Pages::makePanel(*model_, [this] {
            // The callback goes through panel_, which is set only after makePanel() returns, and
            // hides the panel first so that it does not stay over the window being opened.
            if (panel_) panel_->hide();
            openMainWindow();
        }, popup));
        panel_ = popup;
    }
    // The content may have changed since the last showing, and the placement below needs the
    // current size.
    panel_->adjustSize();
    // Under the tray icon when there is one, else under the window's
    // application menu it was opened from, clear of the toolbar's controls.
    QRect anchor;
    QList<QRect> avoid;
    if (tray_ && tray_->geometry().isValid()) {
        // The avoid list stays empty here, as the toolbar matters only when the panel hangs from
        // the window's menu.
        anchor = tray_->geometry();
    } else if (window_ && window_->isVisible()) {
        anchor = window_->appMenuTitle();
        avoid = window_->toolbarControls();
        // A single pixel at the window's top left corner stands in for a menu title without a
        // place.
        if (!anchor.isValid()) anchor = QRect(window_->mapToGlobal(QPoint(0, 0)), QSize(1, 1));
    } else {
        // With neither tray nor visible window, the panel opens at the mouse pointer.
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    }
    // The anchor's centre decides the screen, so the panel opens on the one it was asked from. If
    // the centre is on none, the primary screen is used, and without that an empty rectangle makes
    // placement() skip its limits.
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // For an anchor with left 100 and bottom 23 the panel starts at (100, 24); if it would cover a
    // control whose bottom is 60, it drops to 61.
    panel_->move(PanelPopup::placement(panel_->size(), anchor, avoid,
                                       screen ? screen->availableGeometry() : QRect()));
    panel_->show();
    panel_->raise();
}

}  // namespace quillmere
