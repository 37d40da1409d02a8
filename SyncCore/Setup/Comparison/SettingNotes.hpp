#pragma once

#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

// The passes that fill the notes of a report's setting rows, run after the
// comparison in this order: Dock, system, module, format. They change nothing
// but notes; the system and module passes fill only empty notes, the Dock and
// format passes replace, so the format note always wins.

namespace quillmere::DockNotes {
// Warns on the Dock's app list that some of the other Mac's Dock apps are
// missing here. `remote` is not consulted: the report holds what is needed.
SetupReport annotate(SetupReport report, const MachineInventory& remote);
}  // namespace quillmere::DockNotes

namespace quillmere::SystemNotes {
// Fixed explanations for some sharing, startup-security and energy settings.
SetupReport annotate(SetupReport report);
}  // namespace quillmere::SystemNotes

namespace quillmere::ModuleNotes {
// Notes that the modules with setting notes supply for their own areas, asked
// one at a time; the later module wins when two share an item.
SetupReport annotate(SetupReport report, const SyncModuleList& modules);
}  // namespace quillmere::ModuleNotes

namespace quillmere::FormatNotes {
// The format guard's note on every setting that is not written on `macOSMajor`.
SetupReport annotate(SetupReport report, int macOSMajor);
}  // namespace quillmere::FormatNotes
