#pragma once

#include "SyncCore/Setup/URLFetch.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Where the App Store's services live; settings, never fixed in the lookup.
struct AppStoreHosts {
    // Scheme and host (and port) of the lookup and search service.
    std::string service = "https://itunes.apple.com";
    std::string appPageHost = "apps.apple.com";
    std::string searchPageHost = "search.itunes.apple.com";
};

// Turns an App Store app that this Mac lacks into an address that opens its page
// in the App Store: by bundle identifier, else by name, else the store's own
// search page for the name.
struct AppStoreLookup {
    URLFetch fetch;
    AppStoreHosts hosts;

    // A lookup or search reply larger than this is a failed fetch.
    static constexpr std::size_t maxReplyBytes = std::size_t{8} << 20;

    // The region of the user's locale, lower-cased; "us" without one.
    static std::string defaultCountry();
    // The region of a POSIX locale name ("de_DE.UTF-8" gives "de"); "us" for
    // "C", "POSIX", an empty name or a name without a region.
    static std::string country(std::string_view localeName);

    // The live fetch: 15 s time-out, at most `maxReplyBytes`, only status 200 counts.
    static std::string urlSessionFetch(const std::string& url);

    // The app's page found by bundle identifier. Throws SetupError.
    std::string storeURL(const std::string& bundleID, const std::string& country) const;
    // The best address for the app; never throws.
    std::string storeURL(const std::string& bundleID, const std::string& name, const std::string& country) const;

    std::string lookupURL(const std::string& bundleID, const std::string& country) const;
    std::string searchURL(const std::string& term, const std::string& country) const;
    std::string searchPage(const std::string& name) const;
    std::string appPage(std::int64_t trackID) const;
    // Throws SetupError::io for a reply that is no lookup result and
    // SetupError::appStoreListingNotFound when no result fits.
    std::string parseStoreURL(std::string_view bytes, const std::string& bundleID) const;
    std::optional<std::string> parseSearch(std::string_view bytes, const std::string& name) const;
};

}  // namespace quillmere
