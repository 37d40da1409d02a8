#include "SyncCore/Model/MachineID.hpp"

#include "Platform/UUID.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/ComputerName.hpp"
#include "SyncCore/Model/FoundationJSON.hpp"
#include "SyncCore/Model/PersistenceError.hpp"
#include "SyncCore/Model/PersistenceIO.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr const char* kFileName = "machine.json";

// The whole file. A folder fails as reading one does ("Is a directory"); a
// FIFO or device is refused before it can block or stream without end.
std::string readWhole(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw PersistenceError::io(file.string(), std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw PersistenceError::io(file.string(), std::strerror(error));
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw PersistenceError::io(file.string(), std::strerror(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw PersistenceError::io(file.string(), "not a regular file");
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            throw PersistenceError::io(file.string(), std::strerror(error));
        }
    }
    ::close(fd);
    return bytes;
}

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
        return decodeRecord(readWhole(file), file);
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
