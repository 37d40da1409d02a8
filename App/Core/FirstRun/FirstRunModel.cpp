#include "App/Core/FirstRun/FirstRunModel.hpp"

#include "App/Core/Records/SetAside.hpp"
#include "App/Core/Services/AppServices.hpp"
#include "Platform/ErrorText.hpp"
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "SyncCore/Preferences/PreferencesError.hpp"

#include <algorithm>
#include <cctype>
#include <exception>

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

FirstRunModel::FirstRunModel(const LaunchOptions& options, std::shared_ptr<PreferencesStore> userDefaults,
                             const Logger* logger, std::function<Date()> now)
    : isUITest(options.uitest), userDefaults_(std::move(userDefaults)),
      logger_(logger ? *logger : Logger(AppServices::loggerLabel)), now_(std::move(now)) {
    if (!now_) now_ = [] { return SystemClock().now(); };
    if (isUITest) {
        done.set(options.uitestSkipFirstRun);
        return;
    }
    if (!userDefaults_) userDefaults_ = standardUserDefaults();
    done.set(readDone());
}

std::string FirstRunModel::storedWhere() {
    const std::string domain(defaultsDomain);
    std::optional<std::filesystem::path> file;
    try {
        file = userDefaults_->domainFile(domain);
    } catch (...) {
        // Only for the log: the domain's name says enough.
    }
    return file ? file->string() : "the defaults domain " + domain;
}

bool FirstRunModel::readDone() {
    try {
        const auto values = userDefaults_->read(std::string(defaultsDomain));
        const auto found = values.find(std::string(doneKey));
        return found != values.end() && truthValue(found->second);
    } catch (...) {
        // The welcome would come back at every launch with nothing to say why.
        // The file is left as it is until the flag has to be written.
        logger_.error("Can't read " + storedWhere() + ": " + describe(std::current_exception()) +
                      "; the first run shows until it is finished again");
        return false;
    }
}

void FirstRunModel::storeDone() {
    const std::string domain(defaultsDomain);
    userDefaults_->write(domain, PreferenceValues{{std::string(doneKey), PreferenceValue(true)}});
    userDefaults_->synchronize(domain);
}

void FirstRunModel::skip() {
    done.set(true);
    if (isUITest || !userDefaults_) return;
    try {
        try {
            storeDone();
        } catch (const PreferencesError& refused) {
            // Bytes that are no property list refuse every write of the domain,
            // so they have to make room; anything else in the way (a folder in
            // the file's place, a folder that can't be written) stays as it is.
            if (refused.kind() != PreferencesError::Case::notADictionary) throw;
            const std::optional<std::filesystem::path> file = userDefaults_->domainFile(std::string(defaultsDomain));
            if (!file) throw;
            const std::filesystem::path aside = SetAside::move(*file, now_());
            logger_.error(file->string() + " was damaged and has been set aside as " + aside.filename().string() +
                          "; the first run's flag is written afresh: " + refused.description());
            storeDone();
        }
    } catch (...) {
        // Finished for this launch all the same; the next launch shows the first run again.
        logger_.error("Couldn't store that the first run is finished in " + storedWhere() + ": " +
                      describe(std::current_exception()) + "; it shows again at the next launch");
    }
}

}  // namespace quillmere
