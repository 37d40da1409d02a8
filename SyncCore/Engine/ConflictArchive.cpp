/*
 * Stores snapshots in one folder per item under names that begin with a UTC time, and later
 * deletes entries by reading that time back. archive and prune are tied together by the name
 * alone: timeText builds its front part and parseTimeText must accept what timeText builds, or
 * entries would never expire. Both run the sweep for leftover temporary files before they write or
 * list entries, and copies of an archive object share the flag that limits it to one run.
 */
#include "SyncCore/Engine/ConflictArchive.hpp"

#include "Platform/FileSystem.hpp"
#include "Platform/ISO8601.hpp"
#include "Platform/PersistenceError.hpp"
#include "Platform/PersistentFiles.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/ItemName.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <cstdio>
#include <system_error>

namespace quillmere {

namespace {

using namespace std::chrono;

// Anything at all at the path, a dangling link included, takes the name.
bool nameTaken(const std::filesystem::path& file) {
    return FileSystem::status(file, FileSystem::Links::doNotFollow).has_value();
}

}  // namespace

std::string ConflictArchive::timeText(Date date) {
    // Computed from the time value alone: the local time zone never enters.
    const ISO8601::UTCFields f = ISO8601::utcFields(date);
    // A four-digit year gives 16 characters and the terminator; snprintf cuts longer text to fit
    // the buffer.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02dZ", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return buffer;
}

std::optional<Date> ConflictArchive::parseTimeText(std::string_view text) {
    using ISO8601::readDigits;
    int y, mo, d, h, mi, s;
    // The length is tested first, so the fixed positions after it are in range. "20260301T081530Z"
    // has its "T" at 8 and "Z" at 15 and reads as 2026, 3, 1, 8, 15, 30.
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z' || !readDigits(text, 0, 4, y) ||
        !readDigits(text, 4, 2, mo) || !readDigits(text, 6, 2, d) || !readDigits(text, 9, 2, h) ||
        !readDigits(text, 11, 2, mi) || !readDigits(text, 13, 2, s)) {
        return std::nullopt;
    }
    return ISO8601::dateFromUTCFields({y, mo, d, h, mi, s, 0});
}

void ConflictArchive::removeLeftoversOnce() const {
    std::call_once(*leftoversRemoved_, [&] {
        std::error_code error;
        // An error here ends the sweep quietly, so leftovers never stop an archive or a prune;
        // prune's own listing throws instead.
        std::filesystem::directory_iterator items(directory_, error);
        for (; !error && items != std::filesystem::directory_iterator(); items.increment(error)) {
            std::error_code statusError;
            const auto status = std::filesystem::symlink_status(items->path(), statusError);
            if (!statusError && status.type() == std::filesystem::file_type::directory) {
                RegularFile::removeLeftoverTemporaries(items->path());
            }
        }
    });
}

std::filesystem::path ConflictArchive::archive(const Snapshot& snapshot, const UUID& conflictID, Date now) const {
    // The item becomes a folder name below, so it is checked before a path is built or a file
    // touched.
    ItemName::validate(snapshot.item);
    // Kept in the same bounds as every state, so each archived file reads back.
    Snapshot::checkPayloadDepth(snapshot.payload);
    removeLeftoversOnce();
    const std::filesystem::path folder = directory_ / snapshot.item;
    PersistentFiles::createDirectory(folder);

    // The time must stay in front of the first "-": prune reads nothing else.
    const std::string stem = timeText(now) + "-" + conflictID.uuidString();
    std::filesystem::path file = folder / (stem + ".json");
    // The first entry has no number, so the first collision gets "-2".
    for (int n = 2; nameTaken(file); ++n) {
        file = folder / (stem + "-" + std::to_string(n) + ".json");
    }
    PersistentFiles::writeAtomically(CanonicalJSON::encode(snapshot.jsonValue()), file);
    return file;
}

std::size_t ConflictArchive::prune(std::chrono::duration<double> olderThan, Date now) const {
    // Returning before the sweep keeps its single run for a time when there is a folder to look
    // through.
    if (!PersistentFiles::directoryExists(directory_)) return 0;
    removeLeftoversOnce();

    std::size_t removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator items(directory_, error);
    // A failed increment makes the iterator equal to the end, so the loop stops and the error is
    // thrown only after it.
    for (; !error && items != std::filesystem::directory_iterator(); items.increment(error)) {
        // Not following links: a link in the archive never leads prune elsewhere.
        std::error_code statusError;
        const auto status = std::filesystem::symlink_status(items->path(), statusError);
        if (statusError || status.type() != std::filesystem::file_type::directory) continue;

        const std::filesystem::path folder = items->path();
        std::error_code listError;
        std::filesystem::directory_iterator entries(folder, listError);
        for (; !listError && entries != std::filesystem::directory_iterator(); entries.increment(listError)) {
            std::string name = entries->path().filename().string();
            if (name.ends_with(".json")) name.resize(name.size() - 5);
            // The first dash ends the time, so the dashes inside the identifier and a "-2" after
            // it don't matter.
            const auto dash = name.find('-');
            if (dash == std::string::npos) continue;
            const auto written = parseTimeText(std::string_view(name).substr(0, dash));
            if (!written) continue;
            // With a limit of 60 s, an entry exactly 60 s old stays. A time later than now gives a
            // negative age, which stays under any limit of zero or more.
            if (duration<double>(now - *written) <= olderThan) continue;

            std::error_code kindError;
            // When the status can't be read, the type isn't directory, and the removal below
            // settles whether that is an error.
            if (std::filesystem::symlink_status(entries->path(), kindError).type() ==
                std::filesystem::file_type::directory) {
                continue;  // entries are files; a folder here isn't ours to delete
            }
            std::error_code removeError;
            // A file that is already gone gives false without an error, so it is neither counted
            // nor reported. A link is removed itself, not its target.
            const bool gone = std::filesystem::remove(entries->path(), removeError);
            if (removeError) throw PersistenceError::io(entries->path().string(), removeError.message());
            if (gone) ++removed;
        }
        if (listError) throw PersistenceError::io(folder.string(), listError.message());
    }
    if (error) throw PersistenceError::io(directory_.string(), error.message());
    return removed;
}

}  // namespace quillmere
