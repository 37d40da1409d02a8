/*
 * Gives a support folder a lasting identity by keeping it in a small JSON record. A launch that
 * finds the record decodes it and returns its id. When the record is missing, the folder is made,
 * a random UUID is drawn and the new record is written before the id is returned.
 */
#include "SyncCore/Model/MachineID.hpp"

#include "Platform/PathText.hpp"
#include "Platform/PersistenceError.hpp"
#include "Platform/PersistentFiles.hpp"
#include "Platform/RegularFile.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/ComputerName.hpp"
#include "SyncCore/Model/FoundationJSON.hpp"

#include <optional>

namespace quillmere {

namespace {

constexpr const char* kFileName = "machine.json";

MachineID decodeRecord(const std::string& bytes, const std::filesystem::path& file) {
    JSONValue record;
    try {
        record = CanonicalJSON::decode(bytes);
    } catch (const Error&) {
        // The parser's error is replaced by one that names the file, which the caller knows and
        // the parser doesn't.
        throw PersistenceError::corruptFile(file.string());
    }
    const JSONValue* id = record.member("id");
    const JSONValue* name = record.member("name");
    // The name is required as well, although the id alone is returned: a record without a text
    // name counts as corrupt.
    if (id == nullptr || name == nullptr || id->stringValue() == nullptr || name->stringValue() == nullptr) {
        throw PersistenceError::corruptFile(file.string());
    }
    return MachineID(*id->stringValue());
}

}  // namespace

MachineID MachineID::loadOrCreate(const std::filesystem::path& supportFolder) {
    const std::filesystem::path file = PathText::joined(supportFolder, kFileName);

    // Read first and look only when that fails: every launch but the first
    // finds the file. An existing file is never rewritten, not even to
    // refresh the name.
    std::optional<std::string> bytes;
    try {
        bytes = RegularFile::read(file, std::nullopt, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError& failure) {
        // Going on after another kind of failure would write a new identity over a record that may
        // still be there.
        if (!failure.missing()) throw PersistentFiles::readError(file, failure);
    }
    // An empty file still sets `bytes`, so it is decoded here and not taken for a missing one.
    if (bytes) return decodeRecord(*bytes, file);

    PersistentFiles::createDirectory(supportFolder);
    MachineID id(UUID::random().uuidString());
    std::string text;
    try {
        text = FoundationJSON::prettySorted(
            JSONValue::object({{"id", id.rawValue}, {"name", ComputerName::current()}}));
    } catch (const Error& error) {
        throw PersistenceError::io(file.string(), error.description());
    }
    // The write comes before the return, so when it throws, the caller gets no identity that the
    // next launch wouldn't find.
    PersistentFiles::writeAtomically(text, file);
    return id;
}

}  // namespace quillmere
