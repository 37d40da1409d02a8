#pragma once

#include "App/Core/Services/LaunchOptions.hpp"

#include <QMainWindow>
#include <QObject>
#include <QList>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace quillmere {

class AppModel;
class RootView;

// The window "main": titled "Quillmere", 980 × 660 when it opens and never
// smaller than 820 × 540, with the application menu's "Check for Updates…"
// and the way to the menu-bar panel.
class QuillmereWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 980;
    static constexpr int defaultHeight = 660;
    static constexpr int minimumWidth = 820;
    static constexpr int minimumHeight = 540;

    QuillmereWindow(AppModel& model, std::function<void()> showPanel, QWidget* parent = nullptr);
    RootView* root() const { return root_; }
    // The title of the application menu in the menu bar, in global coordinates.
    QRect appMenuTitle() const;
    // The toolbar's controls (not its gaps), in global coordinates.
    QList<QRect> toolbarControls() const;

private:
    RootView* root_ = nullptr;
    QMenu* appMenu_ = nullptr;
};

// The application's shell: owns the model for the life of the process, the
// window "main", the tray icon with its panel (where the desktop has a tray),
// and the start-up task. The start never waits for a tray icon: it runs from
// the event loop once the app is up, whether or not an icon ever shows.
class QuillmereApp final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Arranges the screen for still pictures (the demo world).
        std::function<void()> arrangeForScreenshots;
        // Whether to look for a tray at all (tests without a desktop say no).
        bool useTray = true;
    };

    QuillmereApp(std::shared_ptr<AppModel> model, LaunchOptions options, Hooks hooks);
    QuillmereApp(std::shared_ptr<AppModel> model, LaunchOptions options);
    ~QuillmereApp() override;

    // Shows the window and the tray icon and queues the start-up task.
    void launch();
    // Brings the window "main" to the front, opening it when it was closed.
    void openMainWindow();
    // Shows the menu-bar panel as a popup next to the tray icon (or the window).
    void showPanel();

    AppModel& model() const { return *model_; }
    QuillmereWindow* window() const { return window_.data(); }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QWidget* panel() const { return panel_.data(); }
    // Whether the start-up task has run (it runs once).
    bool started() const { return started_; }

private:
    void startUpTask();

    std::shared_ptr<AppModel> model_;
    LaunchOptions options_;
    Hooks hooks_;
    QPointer<QuillmereWindow> window_;
    QSystemTrayIcon* tray_ = nullptr;
    QPointer<QWidget> panel_;
    bool started_ = false;
};

}  // namespace quillmere
