#pragma once

#include "Platform/FileURL.hpp"

#include <optional>
#include <string>

namespace quillmere {

// Reads and changes which app opens web links.
class BrowserBackend {
public:
    virtual ~BrowserBackend() = default;

    // The bundle identifier of the app that opens web links, or nothing. Never
    // throws: whatever can't be found out counts as nothing.
    virtual std::optional<std::string> defaultBrowser() = 0;

    // Makes the app at `appURL` the default for web links. The system may ask
    // the user to confirm; throws DesktopError::browserChangeFailed when it
    // refuses or no answer comes in time.
    virtual void setDefaultBrowser(const FileURL& appURL) = 0;
};

}  // namespace quillmere
