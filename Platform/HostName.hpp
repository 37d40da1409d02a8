#pragma once

#include <string>

namespace quillmere::HostName {

// The kernel's host name as it is (bytes, not checked as text); "" when the
// system can't give one.
std::string current();

}  // namespace quillmere::HostName
