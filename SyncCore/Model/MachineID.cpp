#include "SyncCore/Model/MachineID.hpp"

#include "Platform/UUID.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/ComputerName.hpp"
#include "SyncCore/Model/FoundationJSON.hpp"
#include "SyncCore/Model/PersistenceError.hpp"
#include "SyncCore/Model/PersistenceIO.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quillmere {

namespace {

constexpr const char* kFileName = "machine.json";

MachineID decodeRecord(const std::string& bytes, const std::filesystem::path& file) {
    JSONValue record;
    try {
        record = CanonicalJSON::decode(bytes);
    } catch (const Error&) {
        throw PersistenceError::corruptFile(file.string());
    }
    const JSONValue* id = record.member("id");
    const JSONValue* name = record.member("name");
    if (id == nullptr || name == nullptr || id->stringValue() == nullptr || name->stringValue() == nullptr) {
        throw PersistenceError::corruptFile(file.string());
    }
    return MachineID(*id->stringValue());
}

}  // namespace

MachineID MachineID::loadOrCreate(const std::filesystem::path& supportFolder) {
    const std::filesystem::path file = supportFolder / kFileName;

    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        // An existing file is never rewritten, not even to refresh the name.
        return decodeRecord(PersistenceIO::readRegularFile(file), file);
    }
    if (errno != ENOENT) throw PersistenceError::io(file.string(), std::strerror(errno));

    PersistenceIO::createDirectory(supportFolder);
    MachineID id(UUID::random().uuidString());
    std::string text;
    try {
        text = FoundationJSON::prettySorted(
            JSONValue::object({{"id", id.rawValue}, {"name", ComputerName::current()}}));
    } catch (const Error& error) {
        throw PersistenceError::io(file.string(), error.description());
    }
    PersistenceIO::writeAtomically(text, file);
    return id;
}

}  // namespace quillmere
