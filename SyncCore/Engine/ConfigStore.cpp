#include "SyncCore/Engine/ConfigStore.hpp"

#include "Platform/PersistenceError.hpp"
#include "Platform/PersistentFiles.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/FoundationJSON.hpp"
#include "SyncCore/Model/ItemName.hpp"

namespace quillmere {

ConfigStore::ConfigStore(std::filesystem::path supportDirectory)
    : fileURL(supportDirectory / "config.json"), supportDirectory(std::move(supportDirectory)) {}

EngineConfig ConfigStore::loadOrCreate() const {
    const auto malformed = [this](const std::string& reason) {
        return PersistenceError::malformedConfig(fileURL.string() + ": " + reason);
    };
    // Read first and look only when that fails: the file is there on every
    // launch but the first, and each look costs a system call.
    std::string bytes;
    try {
        bytes = PersistentFiles::readRegularFile(fileURL);
    } catch (const PersistenceError& e) {
        if (!RegularFile::exists(fileURL)) {
            save(defaultConfig);
            return defaultConfig;
        }
        throw malformed(e.kind() == PersistenceError::Case::io ? e.underlying() : e.message());
    }

    JSONValue document;
    EngineConfig config;
    try {
        document = CanonicalJSON::decode(bytes);
        config = EngineConfig::fromJSON(document);
    } catch (const PersistenceError& e) {
        // A read failure carries its own text; a decoding failure its message.
        throw malformed(e.kind() == PersistenceError::Case::io ? e.underlying() : e.message());
    } catch (const Error& e) {
        throw malformed(e.description());
    }

    // Names are checked in file order, so the first bad one is the one reported.
    const auto check = [](const std::string& name) {
        if (!ItemName::isValid(name)) {
            throw PersistenceError::malformedConfig("invalid item name '" + name + "'");
        }
    };
    for (const JSONValue& item : *document.member("enabledItems")->arrayValue()) check(*item.stringValue());
    for (const auto& [item, machine] : *document.member("pins")->objectValue()) check(item);
    return config;
}

void ConfigStore::save(const EngineConfig& config) const {
    PersistentFiles::createDirectory(supportDirectory);

    // The set is already in ascending byte order, which is ordinary string order.
    JSONValue::Array items;
    items.reserve(config.enabledItems.size());
    for (const auto& item : config.enabledItems) items.emplace_back(item);
    JSONObject pins;
    for (const auto& [item, machine] : config.pins) pins.set(item, machine.rawValue);
    JSONObject file;
    file.set("enabledItems", JSONValue(std::move(items)));
    file.set("pins", JSONValue(std::move(pins)));

    std::string text;
    try {
        text = FoundationJSON::prettySorted(JSONValue(std::move(file)));
    } catch (const PersistenceError&) {
        throw;
    } catch (const std::exception& e) {
        throw PersistenceError::io(fileURL.string(), e.what());
    }
    PersistentFiles::writeAtomically(text, fileURL);
}

}  // namespace quillmere
