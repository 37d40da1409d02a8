/*
 * Matches a JSON object's members to a sorted list of keys, and handles a list file's reading and
 * its removal when damaged. Failures to read or to log are absorbed here, so callers see an empty
 * result rather than an exception.
 */
#include "App/Core/RecordList.hpp"

#include "App/Core/ISOCoders.hpp"
#include "App/Core/SetAside.hpp"
#include "Platform/Logger.hpp"
#include "SyncCore/Model/PersistenceIO.hpp"

#include <cstdint>
#include <cstring>

namespace quillmere::RecordList {

namespace {

// Gathers the bits of all bytes and tests the top bit of each once at the end. A 10-byte key takes
// one 8-byte word and two single bytes; memcpy makes the unaligned load legal.
bool isASCII(std::string_view text) noexcept {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

}  // namespace

void fetchMembers(const JSONObject& object, std::span<const std::string_view> keys,
                  std::span<const JSONValue*> found) {
    std::fill(found.begin(), found.end(), nullptr);
    std::size_t k = 0;
    for (const auto& [name, value] : object) {
        // A key spelled outside ASCII may still be equivalent to one of ours:
        // the object itself knows how to find those.
        if (!isASCII(name)) {
            // Looks up every key again, replacing what the walk found so far, since byte order
            // says nothing about where an equivalent spelling stands.
            for (std::size_t i = 0; i < keys.size(); ++i) found[i] = object.find(keys[i]);
            return;
        }
        // Both in byte order (string_view compares bytes as unsigned).
        while (k < keys.size() && keys[k] < name) ++k;
        // Stepping past the matched key keeps the walk linear: neither side ever moves back.
        if (k < keys.size() && keys[k] == name) found[k++] = &value;
    }
}

JSONValue decodeDocument(std::string_view bytes) { return ISOCoders::decode(bytes); }

std::optional<std::string> readFile(const std::filesystem::path& file) noexcept {
    try {
        return PersistenceIO::readRegularFile(file);
    } catch (...) {
        return std::nullopt;
    }
}

void setAsideDamaged(const std::filesystem::path& file, Date now, const Logger* logger, std::string_view what) noexcept {
    // Moving comes before the logger test, so the file is set aside even when nobody is logging.
    const auto moved = SetAside::moveDamagedFile(file, now);
    if (!logger) return;
    try {
        const std::string list(what);
        logger->log(LogLevel::error,
                    moved ? "Damaged " + list + " moved aside to " + moved->string() + "; starting empty"
                          : "Damaged " + list + " " + file.string() + " couldn't be moved aside; starting empty",
                    {}, "Quillmere");
    } catch (...) {
    }
}

}  // namespace quillmere::RecordList
