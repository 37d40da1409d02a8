#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The app's whole command line: seven flags that pick and shape the simulated
// worlds. Without "--uitest" the app runs against this computer and ignores
// every other argument.
struct LaunchOptions {
    bool uitest = false;
    bool uitestPaired = false;
    bool uitestNoBrew = false;
    // The argument after the first "--uitest-root", verbatim; absent when that
    // flag is missing or is the last argument.
    std::optional<std::string> uitestRoot;
    bool uitestSkipFirstRun = false;
    // Only with "--uitest" too.
    bool uitestDemo = false;
    // Only with "--uitest" and "--uitest-demo" too.
    bool uitestDark = false;

    // Reads the full argument list, the program's own path first. A flag counts
    // only as an exact, whole, case-sensitive argument; the value after
    // "--uitest-root" is still looked at as a flag too.
    static LaunchOptions parse(const std::vector<std::string>& arguments);

    // This process's options, read once from its own command line on first
    // access (from any thread) and fixed from then on.
    static const LaunchOptions& current();

    friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

}  // namespace quillmere
