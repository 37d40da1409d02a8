#pragma once

#include "Platform/FileURL.hpp"

#include <optional>
#include <string>

namespace quillmere {

// Finds an installed application by its bundle identifier.
class AppResolver {
public:
    virtual ~AppResolver() = default;

    // The application bundle (a directory URL), or nothing when no installed
    // application carries the identifier.
    virtual std::optional<FileURL> url(const std::string& bundleID) const = 0;
};

}  // namespace quillmere
