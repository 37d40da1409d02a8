#pragma once

#include "SyncCore/Setup/CommandRunner.hpp"

#include <string>
#include <string_view>

namespace quillmere {

// Hands an address to the desktop's open command: a developer's site, a web
// search, an App Store page or a System Settings pane. The address comes from
// the other Mac, a catalogue or a web service, so only those kinds of address
// are passed on, and never one that the command could take for an option.
namespace AddressOpener {

// True for an http, https, App Store ("macappstore") or System Settings
// ("x-apple.systempreferences") address.
bool isOpenable(std::string_view address);

// Throws SetupError::io naming the address when it is not openable (nothing
// is run), the runner's error when the command cannot start, and
// SetupError::commandFailed ("open") for a non-zero status.
void open(CommandRunner& runner, const std::string& address);

}  // namespace AddressOpener

}  // namespace quillmere
