/*
 * Creates the one updater controller on the first call to shared, starting its updater then.
 */
#include "App/Core/Services/AppUpdaterController.hpp"

namespace quillmere {

AppUpdaterController::AppUpdaterController() { controller_.startUpdater(); }

AppUpdaterController& AppUpdaterController::shared() {
    static AppUpdaterController instance;
    return instance;
}

}  // namespace quillmere
