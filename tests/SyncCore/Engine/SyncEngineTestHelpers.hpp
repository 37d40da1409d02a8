#pragma once

#include "Platform/ISO8601.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "tests/support/SimulatedMac.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quillmere::engine_tests {

using testkit::SimulatedMac;

inline Date at(const char* text) {
    return *ISO8601::parseWithFractionalSeconds(text);
}

inline VersionVector vv(std::initializer_list<std::pair<const char*, std::uint64_t>> entries) {
    VersionVector vector;
    for (const auto& [machine, counter] : entries) vector.counters[MachineID(machine)] = counter;
    return vector;
}

// A settings payload that differs by one number.
inline JSONValue dock(std::int64_t tileSize) {
    return JSONValue::object({{"tilesize", JSONValue(tileSize)}});
}

// The document published for `item` in the shared cloud folder, read as the
// transport reads it.
inline std::optional<Snapshot> published(SimulatedMac& mac, const std::string& item = "dock") {
    return mac.cloud->pull(item);
}

inline std::filesystem::path documentPath(SimulatedMac& mac, const std::string& item = "dock") {
    return mac.cloud->root() / "items" / (item + ".json");
}

// Publishes `snapshot` as another Mac would, straight into the shared folder.
inline void publishAsOtherMac(SimulatedMac& mac, const Snapshot& snapshot) {
    mac.cloud->push(snapshot, snapshot.item);
}

inline Snapshot snapshotBy(const char* writer, const JSONValue& payload, VersionVector vector, Date writtenAt,
                           const std::string& item = "dock") {
    return Snapshot::make(item, payload, std::move(vector), writtenAt, MachineID(writer));
}

// Lines of the mac's log at `level`, in order.
inline std::vector<std::string> messages(const SimulatedMac& mac, LogLevel level) {
    std::vector<std::string> lines;
    for (const LogRecord& record : mac.log->records()) {
        if (record.level == level) lines.push_back(record.message);
    }
    return lines;
}

}  // namespace quillmere::engine_tests

namespace quillmere::engine_tests {

// Puts `mac` where it would be right after syncing `snapshot`: published, in
// its settings file, recorded as last synced and last captured.
inline void syncedOn(SimulatedMac& mac, const Snapshot& snapshot, bool publish = true) {
    if (publish) publishAsOtherMac(mac, snapshot);
    mac.write(snapshot.item, snapshot.payload);
    ItemState state;
    state.item = snapshot.item;
    state.lastSynced = snapshot;
    state.lastLocalHash = snapshot.hash;
    state.lastSyncedAt = mac.clock->now();
    mac.states->save(state);
}

}  // namespace quillmere::engine_tests
