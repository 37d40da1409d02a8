#pragma once

#include <compare>
#include <filesystem>
#include <functional>
#include <string>

namespace quillmere {

// The identity of a Mac: for identities this system creates, an upper-case UUID
// text. No format check is made: identities read from documents are taken as written.
struct MachineID {
    std::string rawValue;

    MachineID() = default;
    explicit MachineID(std::string raw) : rawValue(std::move(raw)) {}

    const std::string& description() const { return rawValue; }

    friend bool operator==(const MachineID&, const MachineID&) = default;
    friend auto operator<=>(const MachineID&, const MachineID&) = default;

    // The identity kept in machine.json in `supportFolder`, created (with the
    // folder) when nothing is there. A file that can't be read or decoded is
    // never replaced: PersistenceError::io or ::corruptFile.
    static MachineID loadOrCreate(const std::filesystem::path& supportFolder);
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::MachineID> {
    std::size_t operator()(const quillmere::MachineID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
