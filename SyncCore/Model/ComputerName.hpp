#pragma once

#include <string>

namespace quillmere::ComputerName {

// The computer's name: the desktop's pretty host name (/etc/machine-info
// PRETTY_HOSTNAME), then the host name, then "Mac". Never empty.
std::string current();

// gethostname() decoded as UTF-8 with replacement characters, or "Mac".
std::string posixHostName();

}  // namespace quillmere::ComputerName
