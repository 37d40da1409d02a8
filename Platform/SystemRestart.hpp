#pragma once

// The program that ends a system process by name so that the system starts it
// again with new settings (the Dock, Finder, SystemUIServer). Only macOS has
// those processes; elsewhere there is no such program to run, and a process
// that happens to carry one of those names is somebody else's.
namespace quillmere::SystemRestart {

#ifdef __APPLE__
inline constexpr const char* killall = "/usr/bin/killall";
#else
inline constexpr const char* killall = nullptr;
#endif

}  // namespace quillmere::SystemRestart
