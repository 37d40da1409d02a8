/*
 * Keeps the Dock tiles whose apps this Mac lacks, in memory and, when a state file is given, in a
 * versioned JSON file. The public calls that touch the list take the lock and load the file on
 * first use; the loading and saving helpers take no lock themselves and rely on the caller holding
 * it. Each change is saved before the list in memory is replaced, so a failed save leaves the
 * former list in force.
 */
#include "SyncCore/Modules/Dock/DockQuillmere.hpp"

#include "Platform/Error.hpp"
#include "Platform/PersistentFiles.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Modules/ModuleError.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace quillmere {

namespace {

constexpr std::string_view appsKey = "persistent-apps";
// Decoding accepts this number alone, so raising it makes existing files count as corrupt unless
// decode learns to read them.
constexpr std::int64_t fileVersion = 1;

std::string describe(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
    return error.what();
}

bool isNonEmptyObject(const JSONValue& value) {
    const JSONObject* object = value.objectValue();
    return object && !object->empty();
}

}  // namespace

DockQuillmere::DockQuillmere(std::optional<std::filesystem::path> stateFile) : stateFile_(std::move(stateFile)) {}

JSONValue DockQuillmere::reinsert(JSONValue payload) {
    std::lock_guard guard(lock_);
    loadIfNeeded();

    JSONObject* object = payload.mutableObject();
    if (!object || tiles_.empty()) return payload;

    JSONValue::Array apps;
    if (const JSONValue* existing = object->find(appsKey); existing && existing->arrayValue()) {
        // Works on a copy, so the payload stays as it was until the finished list is set at the
        // end.
        apps = *existing->arrayValue();
    }

    std::set<std::string> present;
    for (const JSONValue& element : apps) {
        if (!isNonEmptyObject(element)) continue;
        const JSONValue* kind = element.member("kind");
        const JSONValue* bundleID = element.member("bundleID");
        // Only app elements count; another kind of element with the same identifier doesn't make a
        // carried tile redundant.
        if (kind && kind->stringValue() && *kind->stringValue() == "app" && bundleID && bundleID->stringValue()) {
            present.insert(*bundleID->stringValue());
        }
    }

    std::vector<CarriedTile> remaining;
    bool arrived = false;
    for (const CarriedTile& tile : tiles_) {
        const JSONValue* bundleID = tile.entry.member("bundleID");
        // The app is in the Dock again, so the carried copy would show it twice.
        if (bundleID && bundleID->stringValue() && present.contains(*bundleID->stringValue())) {
            arrived = true;
        } else {
            remaining.push_back(tile);
        }
    }
    if (arrived) {
        // If this save throws, the list in memory is still the old one, and the next capture finds
        // the same arrivals and tries again.
        persist(remaining);
        tiles_ = remaining;
    }

    // Going up by index lets each insertion make room for the next. With A, D in the Dock and B
    // carried at 1 and C at 2, the list becomes A, B, D and then A, B, C, D; in the reverse order
    // it would end as A, B, D, C.
    for (const CarriedTile& tile : remaining) {
        const auto count = static_cast<std::int64_t>(apps.size());
        // The Dock may have become shorter since the tile was carried: index 7 in a list of three
        // goes to the end, and a negative index from the file goes to the front.
        const std::int64_t at = std::clamp<std::int64_t>(tile.index, 0, count);
        apps.insert(apps.begin() + at, tile.entry);
    }
    if (!remaining.empty()) object->set(std::string(appsKey), JSONValue(std::move(apps)));
    return payload;
}

void DockQuillmere::replace(std::vector<CarriedTile> tiles) {
    std::lock_guard guard(lock_);
    loadIfNeeded();

    // Reinsert depends on this ascending order. The sort is stable, so tiles with the same index
    // stay in the order given.
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const CarriedTile& a, const CarriedTile& b) { return a.index < b.index; });
    // An unchanged list costs no file write.
    if (tiles == tiles_) return;
    persist(tiles);
    tiles_ = std::move(tiles);
}

std::vector<CarriedTile> DockQuillmere::tiles() {
    std::lock_guard guard(lock_);
    loadIfNeeded();
    return tiles_;
}

void DockQuillmere::loadIfNeeded() {
    if (loaded_) return;
    if (!stateFile_) {
        loaded_ = true;
        return;
    }

    // Anything but a regular file is refused, so a FIFO put in its place can't
    // block us while the lock is held.
    std::string bytes;
    try {
        bytes = RegularFile::read(*stateFile_, std::nullopt, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError& failure) {
        // A missing file just means that nothing is carried yet. Other failures throw with loaded_
        // still false, so the next call reads again instead of treating the list as empty and
        // saving over the file.
        if (!failure.missing()) throw ModuleError::stateIO(stateFile_->string(), failure.reason());
        loaded_ = true;
        return;
    }

    auto decoded = decode(bytes);
    if (!decoded) throw ModuleError::corruptState(stateFile_->string());
    tiles_ = std::move(*decoded);
    loaded_ = true;
}

void DockQuillmere::persist(const std::vector<CarriedTile>& tiles) {
    if (!stateFile_) return;
    try {
        PersistentFiles::createDirectory(stateFile_->parent_path());
        PersistentFiles::writeAtomically(CanonicalJSON::encode(encode(tiles)), *stateFile_);
    } catch (const std::exception& error) {
        throw ModuleError::stateIO(stateFile_->string(), describe(error));
    }
}

std::optional<std::vector<CarriedTile>> DockQuillmere::decode(std::string_view bytes) {
    JSONValue root;
    try {
        root = CanonicalJSON::decode(bytes);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!isNonEmptyObject(root)) return std::nullopt;

    const JSONValue* version = root.member("version");
    // A version that is not an integer has no value to compare and is refused as well.
    if (!version || version->intValue() != fileVersion) return std::nullopt;
    const JSONValue* apps = root.member(appsKey);
    if (!apps || !apps->arrayValue()) return std::nullopt;

    std::vector<CarriedTile> tiles;
    tiles.reserve(apps->arrayValue()->size());
    for (const JSONValue& element : *apps->arrayValue()) {
        // One bad element refuses the whole file, so a tile is not lost unnoticed.
        if (!isNonEmptyObject(element)) return std::nullopt;
        const JSONValue* index = element.member("index");
        const JSONValue* entry = element.member("entry");
        // The index test asks whether there is an integer, not whether it is non-zero, so position
        // 0 passes.
        if (!index || !index->intValue() || !entry || !entry->objectValue()) return std::nullopt;
        tiles.push_back(CarriedTile{*index->intValue(), *entry});
    }
    return tiles;
}

// Writes the shape decode expects: a tile at position 1 gives {"persistent-apps": [{"entry":
// {...}, "index": 1}], "version": 1}. The two have to change together.
JSONValue DockQuillmere::encode(const std::vector<CarriedTile>& tiles) {
    JSONValue::Array apps;
    apps.reserve(tiles.size());
    for (const CarriedTile& tile : tiles) {
        apps.push_back(JSONValue::object({{"entry", tile.entry}, {"index", tile.index}}));
    }
    return JSONValue::object({{std::string(appsKey), JSONValue(std::move(apps))}, {"version", fileVersion}});
}

}  // namespace quillmere
