#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// What a software-update framework's standard updater controller does for the
// app. This build carries no update framework: the updater starts and does
// nothing, and a check for updates says so plainly.
class UpdaterController {
public:
    static constexpr std::string_view noUpdaterMessage =
        "This build of Quillmere has no updater. To get a newer version, install it the same way you "
        "installed this one.";

    bool isStarted() const { return started_; }
    // The answer of "Check for Updates…", for the window or panel to show.
    std::string checkForUpdates() const { return std::string(noUpdaterMessage); }

private:
    friend class AppUpdaterController;
    void startUpdater() { started_ = true; }
    bool started_ = false;
};

// The one owner of the updater, created (and the updater started) on first
// access. Main thread.
class AppUpdaterController {
public:
    static AppUpdaterController& shared();

    UpdaterController& controller() { return controller_; }

    AppUpdaterController(const AppUpdaterController&) = delete;
    AppUpdaterController& operator=(const AppUpdaterController&) = delete;

private:
    AppUpdaterController();
    UpdaterController controller_;
};

}  // namespace quillmere
