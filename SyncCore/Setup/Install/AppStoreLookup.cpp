/*
 * Builds App Store lookup and search addresses, fetches them through the supplied function and
 * turns the JSON replies into addresses of store pages. The storeURL without a name asks by bundle
 * identifier and throws when that fails; the one with a name catches the failure, searches by name
 * and ends at the store's own search page. Both parsers want an array of objects and take the
 * first fitting entry that has a usable track identifier. Building addresses and parsing replies
 * involve no fetching.
 */
#include "SyncCore/Setup/Install/AppStoreLookup.hpp"

#include "Platform/HTTPFetch.hpp"
#include "SyncCore/Model/OutsideJSON.hpp"
#include "Platform/LocalizedText.hpp"
#include "Platform/UnicodeText.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Setup/Comparison/TextOrder.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <cmath>
#include <cstdlib>

namespace quillmere {

namespace {

using HTTPFetch::percentEncode;

// The results of a reply, or nothing when the reply has no array of objects there.
const JSONValue::Array* results(const JSONValue& document) {
    const JSONValue* list = document.member("results");
    if (list == nullptr || list->arrayValue() == nullptr) return nullptr;
    // A single entry that isn't an object rejects the entire reply, so the parsers can look up
    // members without checking each entry again. The returned pointer refers into the document,
    // which must outlive it.
    for (const JSONValue& result : *list->arrayValue()) {
        if (result.objectValue() == nullptr) return nullptr;
    }
    return list->arrayValue();
}

// Turns a decoding failure into nullopt and leaves its meaning to the caller: an error for the
// lookup, no match for the search.
std::optional<JSONValue> decoded(std::string_view bytes) {
    try {
        return OutsideJSON::decode(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A positive track identifier, read as a 64-bit integer whether the number was
// written with or without a fraction.
std::optional<std::int64_t> trackID(const JSONValue& result) {
    const JSONValue* value = result.member("trackId");
    if (value == nullptr) return std::nullopt;
    std::int64_t id = 0;
    if (value->kind() == JSONValue::Kind::Int) {
        id = *value->intValue();
    } else if (value->kind() == JSONValue::Kind::Double) {
        const double d = *value->doubleValue();
        // Casting a double beyond the 64-bit range is undefined behaviour, so the limits stay just
        // inside 2^63, about 9.22e18. Within them the cast drops the fraction: 12.7 becomes 12,
        // while 0.5 becomes 0 and is refused below.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
        id = static_cast<std::int64_t>(d);
    } else {
        return std::nullopt;
    }
    if (id < 1) return std::nullopt;
    return id;
}

}  // namespace

std::string AppStoreLookup::country(std::string_view localeName) {
    std::string name(localeName);
    // Cuts off the encoding and modifier before the comparison, so that "C.UTF-8" counts as "C"
    // and gives "us".
    if (const auto cut = name.find_first_of(".@"); cut != std::string::npos) name.resize(cut);
    if (name.empty() || name == "C" || name == "POSIX") return "us";
    std::string region = LocalizedText::region(name);
    if (region.empty()) return "us";
    return UnicodeText::lowercased(region);
}

std::string AppStoreLookup::defaultCountry() {
    // The first variable that is set and not empty decides, in the order of precedence POSIX gives
    // them. An LC_ALL of "C" therefore gives "us" even when LANG names a region.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return country(value);
    }
    return "us";
}

std::string AppStoreLookup::urlSessionFetch(const std::string& url) {
    return fetchOK(url, maxReplyBytes);
}

std::string AppStoreLookup::lookupURL(const std::string& bundleID, const std::string& country) const {
    // Encoding the values keeps a character such as "&" inside them from starting another query
    // parameter.
    return hosts.service + "/lookup?bundleId=" + percentEncode(bundleID) + "&entity=macSoftware&country=" +
           percentEncode(country);
}

std::string AppStoreLookup::searchURL(const std::string& term, const std::string& country) const {
    return hosts.service + "/search?term=" + percentEncode(term) + "&entity=macSoftware&country=" +
           percentEncode(country) + "&limit=15";
}

std::string AppStoreLookup::searchPage(const std::string& name) const {
    return "macappstore://" + hosts.searchPageHost + "/WebObjects/MZSearch.woa/wa/search?q=" + percentEncode(name);
}

std::string AppStoreLookup::appPage(std::int64_t trackID) const {
    return "macappstore://" + hosts.appPageHost + "/app/id" + std::to_string(trackID);
}

std::string AppStoreLookup::parseStoreURL(std::string_view bytes, const std::string& bundleID) const {
    const std::optional<JSONValue> document = decoded(bytes);
    const JSONValue::Array* list = document && document->objectValue() ? results(*document) : nullptr;
    if (list == nullptr) throw SetupError::io("App Store lookup", "the reply wasn't a lookup result");
    for (const JSONValue& result : *list) {
        const JSONValue* id = result.member("bundleId");
        // Only an entry that names a different identifier is skipped; one whose identifier is
        // absent or isn't text still counts. A fitting entry without a usable track identifier
        // doesn't end the loop, so a later one can supply the page.
        if (id != nullptr && id->stringValue() != nullptr && *id->stringValue() != bundleID) continue;
        if (const auto track = trackID(result)) return appPage(*track);
    }
    throw SetupError::appStoreListingNotFound(bundleID);
}

std::optional<std::string> AppStoreLookup::parseSearch(std::string_view bytes, const std::string& name) const {
    const std::optional<JSONValue> document = decoded(bytes);
    const JSONValue::Array* list = document && document->objectValue() ? results(*document) : nullptr;
    if (list == nullptr) return std::nullopt;
    const std::string wanted = UnicodeText::lowercased(name);
    for (const JSONValue& result : *list) {
        const JSONValue* trackName = result.member("trackName");
        if (trackName == nullptr || trackName->stringValue() == nullptr) continue;
        const std::string title = UnicodeText::lowercased(*trackName->stringValue());
        bool matches = title == wanted;
        // A longer title matches only when a separator directly follows the name. For "Notes", the
        // titles "Notes: Daily" and "Notes - Daily" match, but "Notes Pro" and "Notebook" don't.
        for (const std::string_view separator : {":", " -", " \u2013", " \u2014"}) {
            if (matches) break;
            matches = title.size() >= wanted.size() + separator.size() && title.starts_with(wanted) &&
                      std::string_view(title).substr(wanted.size()).starts_with(separator);
        }
        if (!matches) continue;
        if (const auto track = trackID(result)) return appPage(*track);
    }
    return std::nullopt;
}

std::string AppStoreLookup::storeURL(const std::string& bundleID, const std::string& country) const {
    const std::string address = lookupURL(bundleID, country);
    std::string reply;
    try {
        reply = fetch(address);
    } catch (const SetupError&) {
        // A SetupError passes through unchanged, while any other exception is wrapped with the
        // address that was being fetched, so callers have one error type to handle.
        throw;
    } catch (const std::exception& e) {
        throw SetupError::io(address, e.what());
    }
    return parseStoreURL(reply, bundleID);
}

std::string AppStoreLookup::storeURL(const std::string& bundleID, const std::string& name,
                                     const std::string& country) const {
    try {
        return storeURL(bundleID, country);
    } catch (const std::exception&) {
        // Not listed under this identifier (or not reachable): try the name.
    }
    std::string reply;
    try {
        reply = fetch(searchURL(name, country));
    } catch (const std::exception&) {
        // The search page address is put together without a fetch, so it is still available when
        // the service can't be reached.
        return searchPage(name);
    }
    // An unreadable reply and a reply without a matching title both come back as nullopt, and both
    // lead to the search page.
    if (auto page = parseSearch(reply, name)) return *page;
    return searchPage(name);
}

}  // namespace quillmere
