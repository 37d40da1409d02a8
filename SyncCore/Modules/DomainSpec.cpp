/*
 * Decides which preference keys a settings area owns and hashes a spec for use in unordered
 * containers. Both work from the spec's five fields alone.
 */
#include "SyncCore/Modules/DomainSpec.hpp"

#include <algorithm>
#include <functional>

namespace quillmere {

namespace {

bool beginsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a key shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

void combineSpecHash(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void combineSpecHash(std::size_t& seed, const std::vector<std::string>& list) {
    // Mixing in the length first marks where each list starts, so moving an entry from keys to
    // prefixes changes the values fed to the hash.
    combineSpecHash(seed, list.size());
    for (const auto& s : list) combineSpecHash(seed, std::hash<std::string>{}(s));
}

}  // namespace

DomainSpec::DomainSpec(std::string domain, std::vector<std::string> keys, std::vector<std::string> prefixes,
                       std::vector<std::string> pathKeys, std::vector<std::string> excludedPrefixes)
    : domain(std::move(domain)), keys(std::move(keys)), prefixes(std::move(prefixes)),
      pathKeys(std::move(pathKeys)), excludedPrefixes(std::move(excludedPrefixes)) {}

bool DomainSpec::owns(std::string_view key) const {
    // With prefix "win", exclusion "winTmp" and exact key "winTmpA", this line owns "winTmpA"
    // before the exclusion is reached; "winTmpB" is refused below and "winSize" is owned.
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
    const bool byPrefix =
        std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return beginsWith(key, p); });
    if (!byPrefix) return false;
    return std::none_of(excludedPrefixes.begin(), excludedPrefixes.end(),
                        [&](const std::string& p) { return beginsWith(key, p); });
}

bool DomainSpec::isPathKey(std::string_view key) const {
    return std::find(pathKeys.begin(), pathKeys.end(), key) != pathKeys.end();
}

std::size_t DomainSpec::hash() const noexcept {
    // Covers the same fields as operator==, so equal specs hash alike. List order counts in both.
    std::size_t seed = std::hash<std::string>{}(domain);
    combineSpecHash(seed, keys);
    combineSpecHash(seed, prefixes);
    combineSpecHash(seed, pathKeys);
    combineSpecHash(seed, excludedPrefixes);
    return seed;
}

}  // namespace quillmere
