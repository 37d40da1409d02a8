#pragma once

// The program that opens a document or an address with the desktop's chosen
// application: the system's open command on macOS, xdg-open here.
namespace quillmere::SystemOpen {

#ifdef __APPLE__
inline constexpr const char* executable = "/usr/bin/open";
#else
inline constexpr const char* executable = "/usr/bin/xdg-open";
#endif

}  // namespace quillmere::SystemOpen
