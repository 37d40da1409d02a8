#pragma once

#include "Platform/FileURL.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The few workspace calls the default-browser backend makes of the system.
class BrowserWorkspace {
public:
    // Receives the system's answer: nothing when the change was made, else the
    // system's description of why not. May run on any thread, late, or never.
    using Completion = std::function<void(std::optional<std::string> failure)>;

    virtual ~BrowserWorkspace() = default;

    // The app that opens `url`, or nothing.
    virtual std::optional<FileURL> applicationToOpen(std::string_view url) = 0;
    // The bundle identifier of the app at `appURL`, or nothing when there is no
    // app there or it has no identifier.
    virtual std::optional<std::string> bundleIdentifier(const FileURL& appURL) = 0;
    // Asks the system to make the app the handler of `scheme`; the answer comes
    // through `completion`, after the user confirmed or refused.
    virtual void setDefaultApplication(const FileURL& appURL, const std::string& scheme, Completion completion) = 0;
};

}  // namespace quillmere
