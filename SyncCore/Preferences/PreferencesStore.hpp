#pragma once

#include "SyncCore/Preferences/PreferenceValue.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// How settings modules reach defaults domains. Callers read a domain, work out
// the differences, write and remove, then synchronize each touched domain once:
// only read and synchronize promise to see or publish other processes' changes.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // Every key of the domain; the empty map for a domain never written.
    virtual PreferenceValues read(const std::string& domain) = 0;
    // Sets the given keys and leaves the others.
    virtual void write(const std::string& domain, const PreferenceValues& values) = 0;
    // Deletes the given keys; a key that is not there is no failure.
    virtual void remove(const std::string& domain, const std::vector<std::string>& keys) = 0;
    // Makes pending changes durable and other processes' changes visible.
    virtual void synchronize(const std::string& domain) = 0;

    // The file that keeps the domain, for a store that keeps each domain in a
    // file of its own; nothing for one that keeps none, and for a name no
    // file is given. Only a name is worked out: nothing is read.
    virtual std::optional<std::filesystem::path> domainFile(const std::string& /*domain*/) { return std::nullopt; }
};

}  // namespace quillmere
