#include "SyncCore/Engine/FileStateStore.hpp"

#include "Platform/PersistenceError.hpp"
#include "Platform/PersistentFiles.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/ItemName.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <algorithm>
#include <system_error>

namespace quillmere {

std::filesystem::path FileStateStore::fileFor(std::string_view item) const {
    return directory_ / (std::string(item) + ".json");
}

void FileStateStore::removeLeftoversOnce() const {
    std::call_once(*leftoversRemoved_, [&] { RegularFile::removeLeftoverTemporaries(directory_); });
}

std::optional<ItemState> FileStateStore::load(std::string_view item) const {
    ItemName::validate(item);
    removeLeftoversOnce();
    const std::filesystem::path file = fileFor(item);
    if (!RegularFile::exists(file)) return std::nullopt;
    const std::string bytes = PersistentFiles::readRegularFile(file);

    ItemState state;
    try {
        state = ItemState::fromJSON(CanonicalJSON::decode(bytes));
    } catch (const Error&) {
        throw PersistenceError::corruptFile(file.string());
    }
    // A state naming another item would be saved back under that item's name,
    // overwriting its history; the file is as unusable as unreadable text.
    if (state.item != item) throw PersistenceError::corruptFile(file.string());
    return state;
}

void FileStateStore::save(const ItemState& state) {
    ItemName::validate(state.item);
    // Written, a payload nested too deep would make the file unreadable and
    // stop every later run on the item; the stored state stays as it was.
    if (state.lastSynced) Snapshot::checkPayloadDepth(state.lastSynced->payload);
    if (state.conflict) {
        Snapshot::checkPayloadDepth(state.conflict->local.payload);
        Snapshot::checkPayloadDepth(state.conflict->remote.payload);
    }
    removeLeftoversOnce();
    PersistentFiles::createDirectory(directory_);
    PersistentFiles::writeAtomically(CanonicalJSON::encode(state.jsonValue()), fileFor(state.item));
}

std::vector<std::string> FileStateStore::allItems() const {
    if (!PersistentFiles::directoryExists(directory_)) return {};
    removeLeftoversOnce();

    std::vector<std::string> items;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory_, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path name = entries->path().filename();
        if (name.extension() == ".json") items.push_back(name.stem().string());
    }
    if (error) throw PersistenceError::io(directory_.string(), error.message());
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace quillmere
