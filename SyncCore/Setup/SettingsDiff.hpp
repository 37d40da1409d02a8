#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Setup/SettingsItemDiff.hpp"

#include <functional>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// A setting is addressed inside a payload by the member names that lead from the
// root to it. These helpers are shared by the modules and the setup comparison;
// all of them are pure and never fail.
class SettingsDiff {
public:
    using Path = std::vector<std::string>;

    // How deep an item's settings sit: the Dock's are its top-level members, every
    // other item groups them one level down (domain, display role, power source).
    static int depth(std::string_view item);

    // The value at the path, or nothing when the path leaves the objects of the
    // payload (a missing member, an array or a scalar on the way).
    static std::optional<JSONValue> value(std::span<const std::string> path, const JSONValue& in);

    // Equality that tolerates the kind changes a settings round trip brings: a
    // whole double read back as an integer, a Boolean stored as 0 or 1.
    static bool sameSetting(const std::optional<JSONValue>& a, const std::optional<JSONValue>& b);

    // This Mac's payload with the remote setting copied in at each path, or
    // removed where the remote payload has none.
    static JSONValue merge(const JSONValue& local, const JSONValue& remote, std::span<const Path> paths);

    // The node with the value set at the path, or the member removed when there is
    // no value. Removing never builds or replaces anything on the way: a path that
    // does not lead through objects leaves the node as it is.
    static JSONValue setting(JSONValue node, std::span<const std::string> path,
                             const std::optional<JSONValue>& value);

    // Every differing setting of one area, walked to `depth` levels (the item's
    // own depth when none is given), labelled and in key order; nothing when the
    // two payloads hold the same settings. A missing payload counts as empty, and
    // below the Dock's depth only the groups both Macs report are compared.
    static std::optional<SettingsItemDiff> diff(const std::string& item, const std::string& displayName,
                                                bool requiresLogout, const std::optional<JSONValue>& local,
                                                const std::optional<JSONValue>& remote,
                                                std::optional<int> depth = std::nullopt);

    using Emit = std::function<void(const Path& path, const std::optional<JSONValue>& local,
                                    const std::optional<JSONValue>& remote)>;
    // The recursive step of `diff`: emits each differing setting below `path`.
    static void walk(const Path& path, const std::optional<JSONValue>& local, const std::optional<JSONValue>& remote,
                     int remaining, const Emit& emit);
};

}  // namespace quillmere
