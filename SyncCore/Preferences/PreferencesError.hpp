#pragma once

#include "Platform/Error.hpp"

namespace quillmere {

enum class PreferencesErrorCase { fixtureUnreadable, notADictionary, unsupportedValue, synchronizeFailed, domainUnavailable };

class PreferencesError final : public ErrorCase<PreferencesErrorCase> {
public:
    using Case = PreferencesErrorCase;

    static PreferencesError fixtureUnreadable(std::string path);
    static PreferencesError notADictionary(std::string source);
    static PreferencesError unsupportedValue(std::string domain, std::string key);
    static PreferencesError synchronizeFailed(std::string domain);
    // A domain whose name could lead outside the preferences folder, or whose
    // file can't be read: refused rather than taken for empty and overwritten.
    static PreferencesError domainUnavailable(std::string domain, std::string reason);

    const std::string& path() const { return string(0); }
    const std::string& source() const { return string(0); }
    const std::string& domain() const { return string(0); }
    const std::string& key() const { return string(1); }
    const std::string& reason() const { return string(1); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
