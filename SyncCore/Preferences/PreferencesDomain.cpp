#include "SyncCore/Preferences/PreferencesDomain.hpp"

namespace quillmere::PreferencesDomain {

std::string baseName(std::string_view domain) {
    if (isByHost(domain)) domain.remove_prefix(byHostPrefix.size());
    return std::string(domain);
}

bool isByHost(std::string_view domain) { return domain.starts_with(byHostPrefix); }

bool isGlobal(std::string_view domain) {
    const std::string base = baseName(domain);
    return base == global || base == ".GlobalPreferences";
}

FileURL plistURL(std::string_view domain, const std::filesystem::path& home) {
    const std::filesystem::path base = home / "Library" / "Preferences";
    if (isByHost(domain)) return FileURL::directory(base / "ByHost");
    if (isGlobal(domain)) return FileURL::file(base / ".GlobalPreferences.plist");
    return FileURL::file(base / (std::string(domain) + ".plist"));
}

}  // namespace quillmere::PreferencesDomain
