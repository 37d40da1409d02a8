#pragma once

#include "SyncCore/Preferences/AppResolver.hpp"

#include <map>
#include <string>

namespace quillmere {

// Answers from a fixed table: the applications of a simulated world.
class StaticAppResolver final : public AppResolver {
public:
    StaticAppResolver() = default;
    explicit StaticAppResolver(std::map<std::string, FileURL> table) : table(std::move(table)) {}

    std::optional<FileURL> url(const std::string& bundleID) const override;

    std::map<std::string, FileURL> table;
};

}  // namespace quillmere
