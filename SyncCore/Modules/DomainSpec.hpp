#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The keys one settings area owns in one defaults domain.
struct DomainSpec {
    // An application domain, "NSGlobalDomain", or either behind "ByHost:".
    std::string domain;
    // Keys owned by exact name.
    std::vector<std::string> keys;
    // Keys owned because they begin with one of these ("" owns every key).
    std::vector<std::string> prefixes;
    // Owned keys whose string value is a file path or file URL.
    std::vector<std::string> pathKeys;
    // Keys beginning with one of these are not owned through `prefixes`.
    std::vector<std::string> excludedPrefixes;

    DomainSpec() = default;
    DomainSpec(std::string domain, std::vector<std::string> keys, std::vector<std::string> prefixes = {},
               std::vector<std::string> pathKeys = {}, std::vector<std::string> excludedPrefixes = {});

    // Exact keys win over exclusions; exclusions only narrow what prefixes own.
    bool owns(std::string_view key) const;
    bool isPathKey(std::string_view key) const;

    std::size_t hash() const noexcept;
    friend bool operator==(const DomainSpec&, const DomainSpec&) = default;
};

struct DomainSpecHash {
    std::size_t operator()(const DomainSpec& spec) const noexcept { return spec.hash(); }
};

}  // namespace quillmere
