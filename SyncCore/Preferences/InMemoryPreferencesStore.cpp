/*
 * Keeps each domain as a map of keys to values and logs what callers ask for. Once construction is
 * done, each method holds the one mutex for its whole body, so a change and its log entry appear
 * together to other threads. The logs record requests, not effects: a write of no values or a
 * removal of absent keys is logged too.
 */
#include "SyncCore/Preferences/InMemoryPreferencesStore.hpp"

#include "Platform/PropertyList.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Preferences/PreferencesError.hpp"

#include <system_error>

namespace quillmere {

namespace {

// Fixtures are small; anything this large is not one.
constexpr std::size_t fixtureLimit = 64 * 1024 * 1024;

}  // namespace

InMemoryPreferencesStore::InMemoryPreferencesStore(std::map<std::string, PreferenceValues> initial)
    : domains_(std::move(initial)) {}

InMemoryPreferencesStore::InMemoryPreferencesStore(const std::filesystem::path& fixturePlist,
                                                   const std::string& domain) {
    std::string bytes;
    try {
        bytes = RegularFile::read(fixturePlist, fixtureLimit, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError&) {
        throw PreferencesError::fixtureUnreadable(fixturePlist.string());
    }
    const std::string source = fixturePlist.filename().string();
    const auto object = PropertyList::parse(bytes);
    if (!object) throw PreferencesError::notADictionary(source);
    auto value = PreferenceValue::fromPlistObject(*object);
    // Reached for a top level that is no dictionary, and also for a dictionary holding, at any
    // depth, a value that PreferenceValue can't represent.
    if (!value || !value->dictValue()) throw PreferencesError::notADictionary(source);
    domains_.emplace(domain, *value->dictValue());
}

std::vector<InMemoryPreferencesStore::Write> InMemoryPreferencesStore::writes() const {
    std::lock_guard guard(lock_);
    return writes_;
}

std::vector<InMemoryPreferencesStore::Removal> InMemoryPreferencesStore::removals() const {
    std::lock_guard guard(lock_);
    return removals_;
}

std::int64_t InMemoryPreferencesStore::synchronizeCount() const {
    std::lock_guard guard(lock_);
    return synchronizeCount_;
}

PreferenceValues InMemoryPreferencesStore::read(const std::string& domain) {
    std::lock_guard guard(lock_);
    const auto it = domains_.find(domain);
    // An unknown domain reads as empty and is not created by the lookup.
    return it == domains_.end() ? PreferenceValues{} : it->second;
}

void InMemoryPreferencesStore::write(const std::string& domain, const PreferenceValues& values) {
    std::lock_guard guard(lock_);
    auto& stored = domains_[domain];
    // Merges into the domain: with a=1 and b=2 stored, writing b=3 leaves a=1 and b=3.
    for (const auto& [key, value] : values) stored.insert_or_assign(key, value);
    writes_.push_back(Write{domain, values});
}

void InMemoryPreferencesStore::remove(const std::string& domain, const std::vector<std::string>& keys) {
    std::lock_guard guard(lock_);
    // Looks up with find because operator[] would create the domain just to remove from it.
    if (const auto it = domains_.find(domain); it != domains_.end()) {
        for (const auto& key : keys) it->second.erase(key);
    }
    removals_.push_back(Removal{domain, keys});
}

void InMemoryPreferencesStore::synchronize(const std::string&) {
    std::lock_guard guard(lock_);
    ++synchronizeCount_;
}

}  // namespace quillmere
