/*
 * Stores named keys as text in a JSON object and turns such text back into keys. `load` and
 * `write` handle the whole file at once and keep nothing between calls, so changing one member
 * means loading the map, editing it and writing it all back. `load` checks only that members are
 * strings; `keyFromText` decides whether a string is a usable key.
 */
#include "SyncCore/Secure/PeerKeyFile.hpp"

#include "Platform/Base64.hpp"
#include "Platform/Crypto.hpp"
#include "Platform/Error.hpp"
#include "Platform/PersistentFiles.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Secure/CompactJSON.hpp"
#include "SyncCore/Secure/PrivateFiles.hpp"

#include <stdexcept>

namespace quillmere {

PeerKeyFile::PeerKeyFile(std::filesystem::path file) : file_(std::move(file)) {}

std::map<std::string, std::string> PeerKeyFile::load() const {
    std::map<std::string, std::string> members;
    std::string text;
    try {
        text = PersistentFiles::readRegularFile(file_);
    } catch (const Error& failure) {
        // Every sealed request reads this file, so whether it is there at all
        // is asked only when it could not be read: no file is no keys yet.
        if (!PrivateFiles::exists(file_)) return members;
        throw std::runtime_error("unreadable key file: " + failure.description());
    }
    JSONValue document;
    try {
        document = CanonicalJSON::decode(text);
    } catch (const Error& failure) {
        Crypto::wipe(text);
        throw std::runtime_error("unreadable key file: " + failure.description());
    }
    // The parsed document has its own strings, so the raw text can be wiped before the members are
    // read.
    Crypto::wipe(text);
    const JSONObject* object = document.objectValue();
    if (object == nullptr) throw std::runtime_error("unreadable key file: not a JSON object");
    for (const auto& [name, value] : *object) {
        const std::string* key = value.stringValue();
        if (key == nullptr) throw std::runtime_error("unreadable key file: a member is not a string");
        members.emplace(name, *key);
    }
    return members;
}

// Runs a full load and wipes the loaded values, as only the outcome matters. A member that is text
// but not a valid key still counts as readable.
bool PeerKeyFile::readable() const {
    try {
        std::map<std::string, std::string> members = load();
        for (auto& [name, text] : members) Crypto::wipe(text);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

void PeerKeyFile::write(const std::map<std::string, std::string>& members) const {
    JSONObject object;
    for (const auto& [name, text] : members) object.set(name, text);
    std::string bytes = CompactJSON::encode(JSONValue(std::move(object)));
    // The serialised keys are wiped on both ways out, and a failure is passed on unchanged after
    // the wipe.
    try {
        PrivateFiles::ensurePrivateFolder(file_.parent_path(), true);
        PrivateFiles::writePrivately(bytes, file_);
    } catch (...) {
        Crypto::wipe(bytes);
        throw;
    }
    Crypto::wipe(bytes);
}

std::optional<SymmetricKey> PeerKeyFile::keyFromText(const std::string& text) {
    std::optional<std::string> bytes = Base64::decode(text);
    if (!bytes) return std::nullopt;
    // Padded base64 of 32 bytes is 44 characters; 24 characters ending in "==" decode to 16 bytes,
    // which are wiped and refused.
    if (bytes->size() != 32) {
        Crypto::wipe(*bytes);
        return std::nullopt;
    }
    // The key must be built before the wipe, which destroys the decoded bytes.
    SymmetricKey key(*bytes);
    Crypto::wipe(*bytes);
    return key;
}

}  // namespace quillmere
