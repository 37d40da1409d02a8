#pragma once

#include "Platform/PreferencesFiles.hpp"
#include "SyncCore/Preferences/PreferencesStore.hpp"

#include <memory>

namespace quillmere {

// The current user's real defaults domains. Every read synchronises first so it
// sees what other processes wrote; write and remove read first, so a domain
// holding a value with no PreferenceValue case refuses every change, and leave
// durability to synchronize.
//
// Errors: PreferencesError::unsupportedValue (a value with no case, or one a
// property list can't hold), ::synchronizeFailed, ::notADictionary (a file that
// is no property list with a dictionary at its top, named by file name), and
// ::domainUnavailable (a name that could leave the preferences folder, a file
// that can't be read).
class CFPreferencesStore final : public PreferencesStore {
public:
    // The preferences of the user running the process.
    CFPreferencesStore();
    // The preferences under another home folder, for tests and tools.
    explicit CFPreferencesStore(std::shared_ptr<PreferencesFiles> files);

    PreferenceValues read(const std::string& domain) override;
    void write(const std::string& domain, const PreferenceValues& values) override;
    void remove(const std::string& domain, const std::vector<std::string>& keys) override;
    void synchronize(const std::string& domain) override;
    // <home>/Library/Preferences/<domain>.plist, the global and per-host
    // domains' files as PreferencesFiles names them.
    std::optional<std::filesystem::path> domainFile(const std::string& domain) override;

private:
    std::shared_ptr<PreferencesFiles> files_;
};

}  // namespace quillmere
