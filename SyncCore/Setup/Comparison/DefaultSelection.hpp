#pragma once

#include "SyncCore/Setup/Comparison/SetupReport.hpp"

#include <set>
#include <string>

// The ticks the first-run flow starts from: every missing app and tool, and
// every setting change except those needing administrator rights, those of the
// accessibility area and the Dock's two lists of items.
namespace quillmere::DefaultSelection {

// The Dock keys whose changes are never ticked by default.
const std::set<std::string>& dockListKeys();

std::set<std::string> apps(const SetupReport& report);
std::set<std::string> tools(const SetupReport& report);
std::set<std::string> settings(const SetupReport& report);

}  // namespace quillmere::DefaultSelection
