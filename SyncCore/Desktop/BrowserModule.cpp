#include "SyncCore/Desktop/BrowserModule.hpp"

#include "SyncCore/Modules/ModuleError.hpp"
#include "Platform/UnicodeText.hpp"
#include "SyncCore/Setup/SettingsDiff.hpp"

#include <algorithm>
#include <array>

namespace quillmere {

namespace {

const std::array<std::string, 2>& settingPath() {
    static const std::array<std::string, 2> path{BrowserModule::group, BrowserModule::key};
    return path;
}

}  // namespace

BrowserModule::BrowserModule(std::shared_ptr<BrowserBackend> backend, std::shared_ptr<const AppResolver> resolver)
    // The choice lives in no file worth watching, so it is polled.
    : DescribedModule({.id = moduleID, .displayName = "Default Browser", .pollInterval = 60.0}),
      backend_(std::move(backend)), resolver_(std::move(resolver)) {}

JSONValue BrowserModule::capture() {
    JSONObject section;
    if (auto identifier = backend_->defaultBrowser()) {
        section.set(key, JSONValue(std::move(*identifier)));
    }
    return JSONValue::object({{group, JSONValue(std::move(section))}});
}

void BrowserModule::apply(const Snapshot& snapshot) {
    const auto value = SettingsDiff::value(settingPath(), snapshot.payload);
    if (!value) {
        return;
    }
    const std::string* wanted = value->stringValue();
    if (wanted == nullptr) {
        throw ModuleError::malformedPayload(moduleID, "defaultBrowser is not a string");
    }
    // Bundle identifiers name the same app whatever their letter case; asking
    // for a change that is already in effect would still make macOS ask the
    // user to confirm it.
    if (const auto current = backend_->defaultBrowser();
        current && UnicodeText::lowercased(*current) == UnicodeText::lowercased(*wanted)) {
        return;
    }
    const auto app = resolver_->url(*wanted);
    if (!app) {
        return;  // not installed here: the note asks the user to install it first
    }
    backend_->setDefaultBrowser(*app);
}

std::optional<std::string> BrowserModule::note(const std::vector<std::string>& path,
                                               const std::optional<JSONValue>& remote) {
    if (!std::equal(path.begin(), path.end(), settingPath().begin(), settingPath().end()) || !remote) {
        return std::nullopt;
    }
    const std::string* identifier = remote->stringValue();
    if (identifier == nullptr) {
        return std::nullopt;
    }
    if (!resolver_->url(*identifier)) {
        return *identifier + " isn't installed on this Mac yet. Install it first, then apply again.";
    }
    return "macOS asks you to confirm the change of default browser.";
}

}  // namespace quillmere
