/*
 * Sorts domain names by prefix and turns them into locations under a home folder. plistURL asks
 * isByHost first, then isGlobal, which compares the name that baseName leaves.
 */
#include "SyncCore/Preferences/PreferencesDomain.hpp"

#include "Platform/PathText.hpp"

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

// Put together as text and parsed once: the areas work this out for every
// domain they watch.
FileURL plistURL(std::string_view domain, const std::filesystem::path& home) {
    // The per-host test has to come before the global one: isGlobal is also true for
    // "ByHost:NSGlobalDomain", which belongs to the ByHost folder.
    const std::string base = PathText::joinedText(home.native(), "Library/Preferences");
    if (isByHost(domain)) return FileURL::directory(PathText::joined(base, "ByHost"));
    if (isGlobal(domain)) return FileURL::file(PathText::joined(base, ".GlobalPreferences.plist"));
    return FileURL::file(PathText::joined(base, std::string(domain) + ".plist"));
}

}  // namespace quillmere::PreferencesDomain
