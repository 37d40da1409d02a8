#pragma once

#include "Platform/SymmetricKey.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quillmere {

// A JSON file of named keys, one member per key holding its standard base64
// text, written compact with sorted keys: the form both key stores keep. The
// file is 0600 from its first byte, its folder 0700. Callers hold `lock()` for
// each whole read-modify-write.
class PeerKeyFile {
public:
    explicit PeerKeyFile(std::filesystem::path file);

    const std::filesystem::path& path() const { return file_; }

    // The members, an empty map when no file is there. Throws std::runtime_error
    // with the reason when a file is there but can't be read or isn't an object
    // of strings: such a file is never taken for an empty one.
    std::map<std::string, std::string> load() const;

    // Whether `load()` would succeed: no file, or one that reads as an object
    // of strings.
    bool readable() const;

    // Replaces the file with these members. Throws std::runtime_error with the
    // reason when a step fails (the folder, the write, the permissions).
    void write(const std::map<std::string, std::string>& members) const;

    // A stored key: strict base64 of exactly 32 bytes, else nothing.
    static std::optional<SymmetricKey> keyFromText(const std::string& text);

private:
    std::filesystem::path file_;
};

}  // namespace quillmere
