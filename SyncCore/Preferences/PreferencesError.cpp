/*
 * Builds each preferences error from a case, a list of strings and a finished description. The
 * header's accessors read those strings by position, so the order in each list must match them:
 * path, source and domain at 0, key and reason at 1.
 */
#include "SyncCore/Preferences/PreferencesError.hpp"

namespace quillmere {

PreferencesError PreferencesError::fixtureUnreadable(std::string path) {
    // The text is composed before the argument is moved into the list; the other factories keep
    // the same order.
    std::string d = "Could not read preferences fixture at " + path;
    return PreferencesError(Case::fixtureUnreadable, {std::move(path)}, std::move(d));
}

PreferencesError PreferencesError::notADictionary(std::string source) {
    std::string d = "Property list from " + source + " is not a dictionary";
    return PreferencesError(Case::notADictionary, {std::move(source)}, std::move(d));
}

PreferencesError PreferencesError::unsupportedValue(std::string domain, std::string key) {
    std::string d = "Value for '" + key + "' in domain '" + domain + "' is not a property-list type";
    // The domain goes first here although the text names the key first.
    return PreferencesError(Case::unsupportedValue, {std::move(domain), std::move(key)}, std::move(d));
}

PreferencesError PreferencesError::synchronizeFailed(std::string domain) {
    std::string d = "Failed to synchronise preferences domain '" + domain + "'";
    return PreferencesError(Case::synchronizeFailed, {std::move(domain)}, std::move(d));
}

PreferencesError PreferencesError::domainUnavailable(std::string domain, std::string reason) {
    std::string d = "Preferences domain '" + domain + "' can't be used: " + reason;
    return PreferencesError(Case::domainUnavailable, {std::move(domain), std::move(reason)}, std::move(d));
}

}  // namespace quillmere
