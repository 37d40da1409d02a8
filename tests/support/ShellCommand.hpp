#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::testkit {

// Runs `script` with /bin/sh in a child process and waits for it; returns its
// exit status. Used to make file changes from another process.
int runShell(const std::string& script);

// `path` in single quotes for a shell script.
std::string shellQuoted(const std::filesystem::path& path);

}  // namespace quillmere::testkit
