#pragma once

#include "SyncCore/Preferences/PreferencesStore.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere {

// Preferences held in memory, with a log of every write, removal and
// synchronize: the store of simulated worlds and tests. Shared by reference
// between threads; one lock serialises everything and never calls out.
class InMemoryPreferencesStore final : public PreferencesStore {
public:
    struct Write {
        std::string domain;
        PreferenceValues values;
        friend bool operator==(const Write&, const Write&) = default;
    };
    struct Removal {
        std::string domain;
        std::vector<std::string> keys;
        friend bool operator==(const Removal&, const Removal&) = default;
    };

    explicit InMemoryPreferencesStore(std::map<std::string, PreferenceValues> initial = {});
    // One domain loaded from a property-list file (binary or XML) whose top
    // level is a dictionary. Throws PreferencesError::fixtureUnreadable when the
    // file can't be read, ::notADictionary (naming the file) otherwise.
    InMemoryPreferencesStore(const std::filesystem::path& fixturePlist, const std::string& domain);

    InMemoryPreferencesStore(const InMemoryPreferencesStore&) = delete;
    InMemoryPreferencesStore& operator=(const InMemoryPreferencesStore&) = delete;

    // Copies, taken under the lock.
    std::vector<Write> writes() const;
    std::vector<Removal> removals() const;
    std::int64_t synchronizeCount() const;

    PreferenceValues read(const std::string& domain) override;
    void write(const std::string& domain, const PreferenceValues& values) override;
    void remove(const std::string& domain, const std::vector<std::string>& keys) override;
    void synchronize(const std::string& domain) override;

private:
    mutable std::mutex lock_;
    std::map<std::string, PreferenceValues> domains_;
    std::vector<Write> writes_;
    std::vector<Removal> removals_;
    std::int64_t synchronizeCount_ = 0;
};

}  // namespace quillmere
