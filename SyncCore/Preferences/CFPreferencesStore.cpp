/*
 * Reads and changes preferences domains through PreferencesFiles, addressing each one by an
 * application name and a host. Every public method first turns its domain into that pair with
 * coordinates, which throws on a name it can't accept. A read copies the whole domain and converts
 * it value by value; write and remove run the same read for its errors alone, then make their
 * change in one setMultiple call.
 */
#include "SyncCore/Preferences/CFPreferencesStore.hpp"

#include "SyncCore/Preferences/PreferencesDomain.hpp"
#include "SyncCore/Preferences/PreferencesError.hpp"

namespace quillmere {

namespace {

struct Coordinates {
    std::string application;
    PreferencesFiles::Host host;
};

// The global domain under either name is any application; "ByHost:" asks for
// the current host's own preferences.
Coordinates coordinates(const std::string& domain) {
    Coordinates c{PreferencesDomain::isGlobal(domain) ? std::string(PreferencesFiles::anyApplication)
                                                      : PreferencesDomain::baseName(domain),
                  PreferencesDomain::isByHost(domain) ? PreferencesFiles::Host::current : PreferencesFiles::Host::any};
    // Checked before any file is touched, so an unusable name costs no disk access and the error
    // still carries the domain as the caller wrote it.
    if (!PreferencesFiles::isValidApplicationName(c.application)) {
        throw PreferencesError::domainUnavailable(
            domain, c.application.empty() ? "the name is empty" : "the name could lead outside the preferences folder");
    }
    return c;
}

// Turns a files error into the store's own. A malformed file is named by the error's subject
// alone, the other kinds by the domain; unreadable leaves the switch for the last throw, so no
// path returns.
[[noreturn]] void rethrow(const PreferencesFilesError& error, const std::string& domain) {
    switch (error.kind()) {
    case PreferencesFilesError::Kind::malformed: throw PreferencesError::notADictionary(error.subject());
    case PreferencesFilesError::Kind::unrepresentable: throw PreferencesError::unsupportedValue(domain, error.subject());
    case PreferencesFilesError::Kind::invalidName:
        throw PreferencesError::domainUnavailable(domain, "the name could lead outside the preferences folder");
    case PreferencesFilesError::Kind::unreadable: break;
    }
    throw PreferencesError::domainUnavailable(domain, error.what());
}

}  // namespace

CFPreferencesStore::CFPreferencesStore() : files_(PreferencesFiles::shared()) {}

CFPreferencesStore::CFPreferencesStore(std::shared_ptr<PreferencesFiles> files) : files_(std::move(files)) {}

PreferenceValues CFPreferencesStore::read(const std::string& domain) {
    const Coordinates c = coordinates(domain);
    (void)files_->synchronize(c.application, c.host);  // a failure shows in the copy below
    PropertyList::Dictionary copied;
    try {
        copied = files_->copyMultiple(c.application, c.host);
    } catch (const PreferencesFilesError& error) {
        rethrow(error, domain);
    }
    PreferenceValues values;
    for (const auto& [key, object] : copied) {
        auto value = PreferenceValue::fromPlistObject(object);
        // One value without a case fails the whole read. Leaving its key out would pass off a
        // partial domain as complete, and would let write and remove go ahead.
        if (!value) throw PreferencesError::unsupportedValue(domain, key);
        values.emplace(key, std::move(*value));
    }
    return values;
}

void CFPreferencesStore::write(const std::string& domain, const PreferenceValues& values) {
    (void)read(domain);
    // Comes after the read, so an empty write still reports a domain that can't be read but
    // changes nothing.
    if (values.empty()) return;
    const Coordinates c = coordinates(domain);
    PropertyList::Dictionary dictionary;
    for (const auto& [key, value] : values) dictionary.emplace(key, value.plistObject());
    try {
        files_->setMultiple(dictionary, {}, c.application, c.host);
    } catch (const PreferencesFilesError& error) {
        rethrow(error, domain);
    }
}

void CFPreferencesStore::remove(const std::string& domain, const std::vector<std::string>& keys) {
    (void)read(domain);
    if (keys.empty()) return;
    const Coordinates c = coordinates(domain);
    try {
        // The mirror of write's call: nothing to set, and the keys to remove as the second
        // argument.
        files_->setMultiple({}, keys, c.application, c.host);
    } catch (const PreferencesFilesError& error) {
        rethrow(error, domain);
    }
}

void CFPreferencesStore::synchronize(const std::string& domain) {
    const Coordinates c = coordinates(domain);
    // Here a failed synchronise is an error, while read ignores the same result and relies on its
    // copy.
    if (!files_->synchronize(c.application, c.host)) throw PreferencesError::synchronizeFailed(domain);
}

std::optional<std::filesystem::path> CFPreferencesStore::domainFile(const std::string& domain) {
    try {
        const Coordinates c = coordinates(domain);
        return files_->file(c.application, c.host);
    } catch (const Error&) {
        return std::nullopt;  // a name that could lead outside the preferences folder
    }
}

}  // namespace quillmere
