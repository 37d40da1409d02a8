#pragma once

#include "App/Core/Model/SidebarSection.hpp"
#include "App/UI/PairTarget.hpp"

#include <functional>

class QWidget;

namespace quillmere {

class AppModel;

// The one place that knows which widget class serves each page, so the main
// window, the tray and the Overview only ever ask for "the page of this
// section". Each page is a widget constructed from the model (and the parent);
// it reads the model's fields and subscribes to their changes itself.
namespace Pages {

// A fresh page for the section (leaving a section and coming back shows the
// page anew).
QWidget* makePage(SidebarSection section, AppModel& model, QWidget* parent);

// The menu-bar panel's content. `openMainWindow` brings the window "main" to
// the front (opening it when closed).
QWidget* makePanel(AppModel& model, std::function<void()> openMainWindow, QWidget* parent);

// The first-run flow, shown in the window until the first run is done.
QWidget* makeFirstRun(AppModel& model, QWidget* parent);

// The pair sheet for `target`, a window-modal dialog over `parent`; it
// deletes itself when closed.
QWidget* makePairSheet(AppModel& model, const PairTarget& target, QWidget* parent);

// The automatic-sync section at the end of the Overview.
QWidget* makeAutoSyncSection(AppModel& model, QWidget* parent);

}  // namespace Pages
}  // namespace quillmere
