#pragma once

#include <string>
#include <string_view>

// The names of display roles ("builtin", "external", "external-2", …) in the
// user's words. The setting labels name displays with them as well as the
// display module, so they live below both.
namespace quillmere::DisplayScaling {

std::string displayName(std::string_view role);
std::string describeRole(std::string_view role);

}  // namespace quillmere::DisplayScaling
