#include "App/Core/FirstRun/FirstRunModel.hpp"

#include "SyncCore/Preferences/CFPreferencesStore.hpp"

#include <algorithm>
#include <cctype>

namespace quillmere {

namespace {

// Reads a stored flag the way user defaults read a Boolean: a Boolean, a
// non-zero number, or the text YES, true or 1 count as true.
bool truthValue(const PreferenceValue& value) {
    if (auto b = value.boolValue()) return *b;
    if (auto i = value.intValue()) return *i != 0;
    if (auto d = value.doubleValue()) return *d != 0;
    if (const std::string* s = value.stringValue()) {
        std::string lower(*s);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower == "yes" || lower == "true" || lower == "1";
    }
    return false;
}

bool storedDone(PreferencesStore& defaults) {
    try {
        const auto values = defaults.read(std::string(FirstRunModel::defaultsDomain));
        const auto found = values.find(std::string(FirstRunModel::doneKey));
        return found != values.end() && truthValue(found->second);
    } catch (...) {
        return false;  // an unreadable domain reads as never finished
    }
}

}  // namespace

std::string_view FirstRunModel::rawValue(Tab tab) {
    switch (tab) {
        case Tab::apps:
            return "apps";
        case Tab::tools:
            return "tools";
        case Tab::settings:
            return "settings";
    }
    return "apps";
}

std::optional<FirstRunModel::Tab> FirstRunModel::tabFromRawValue(std::string_view raw) {
    for (Tab tab : allTabs) {
        if (rawValue(tab) == raw) return tab;
    }
    return std::nullopt;
}

std::shared_ptr<PreferencesStore> FirstRunModel::standardUserDefaults() {
    return std::make_shared<CFPreferencesStore>();
}

FirstRunModel::FirstRunModel(const LaunchOptions& options, std::shared_ptr<PreferencesStore> userDefaults)
    : isUITest(options.uitest), userDefaults_(std::move(userDefaults)) {
    if (isUITest) {
        done.set(options.uitestSkipFirstRun);
        return;
    }
    if (!userDefaults_) userDefaults_ = standardUserDefaults();
    done.set(storedDone(*userDefaults_));
}

void FirstRunModel::skip() {
    done.set(true);
    if (isUITest || !userDefaults_) return;
    try {
        const std::string domain(defaultsDomain);
        userDefaults_->write(domain, PreferenceValues{{std::string(doneKey), PreferenceValue(true)}});
        userDefaults_->synchronize(domain);
    } catch (...) {
        // The first run stays finished for this launch; the next launch asks again.
    }
}

}  // namespace quillmere
