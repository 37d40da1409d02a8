#pragma once

#include <string>
#include <string_view>

namespace quillmere::ComputerName {

// The computer's name: the desktop's pretty host name (/etc/machine-info
// PRETTY_HOSTNAME), then the host name, then "Mac". Never empty.
std::string current();

// gethostname() decoded as UTF-8 with replacement characters, or "Mac".
std::string posixHostName();

// The PRETTY_HOSTNAME value of a machine-info text (shell-style KEY=value
// lines, quotes and escapes undone); empty when it has none.
std::string prettyHostName(std::string_view machineInfo);

}  // namespace quillmere::ComputerName
