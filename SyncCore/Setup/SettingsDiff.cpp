/*
 * Compares two JSON settings payloads and copies chosen settings from one into the other. The diff
 * wraps both payloads, drops groups that only one side has where the item is grouped, and walks
 * the rest recursively, turning each emitted difference into a labelled change. The paths in those
 * changes are what the merge takes: it looks each one up in the remote payload and writes the
 * result, or its absence, into a copy of the local one. Both directions share one notion of a
 * path, and the walk relies on one tolerant equality test. No state is kept between calls.
 */
#include "SyncCore/Setup/SettingsDiff.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Setup/SettingLabels.hpp"

#include <algorithm>

namespace quillmere {

int SettingsDiff::depth(std::string_view item) {
    return item == "dock" ? 1 : 2;
}

std::optional<JSONValue> SettingsDiff::value(std::span<const std::string> path, const JSONValue& in) {
    const JSONValue* current = &in;
    for (const auto& name : path) {
        // Stepping into an array or scalar gives null just as a missing member does, so both end
        // the lookup the same way.
        current = current->member(name);
        if (current == nullptr) return std::nullopt;
    }
    return *current;
}

namespace {

bool sameValue(const JSONValue& a, const JSONValue& b) {
    using Kind = JSONValue::Kind;
    const Kind ka = a.kind();
    const Kind kb = b.kind();
    if ((ka == Kind::Int && kb == Kind::Double) || (ka == Kind::Double && kb == Kind::Int)) {
        // Compared as doubles, so 3 equals 3.0 but not 3.5.
        return *a.doubleValue() == *b.doubleValue();
    }
    // True matches only 1 and false only 0; an integer 2 equals neither. A Boolean against a
    // double gets no such tolerance and falls through to the plain comparison at the end.
    if ((ka == Kind::Bool && kb == Kind::Int) || (ka == Kind::Int && kb == Kind::Bool)) {
        const bool flag = ka == Kind::Bool ? *a.boolValue() : *b.boolValue();
        const std::int64_t number = ka == Kind::Int ? *a.intValue() : *b.intValue();
        return flag ? number == 1 : number == 0;
    }
    if (ka == Kind::Array && kb == Kind::Array) {
        const auto& x = *a.arrayValue();
        const auto& y = *b.arrayValue();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!sameValue(x[i], y[i])) return false;
        }
        return true;
    }
    if (ka == Kind::Object && kb == Kind::Object) {
        const auto& x = *a.objectValue();
        const auto& y = *b.objectValue();
        // With equal counts, finding every member of one object in the other proves the key sets
        // match, so one pass is enough and member order doesn't matter.
        if (x.size() != y.size()) return false;
        for (const auto& [name, member] : x) {
            const JSONValue* other = y.find(name);
            if (other == nullptr || !sameValue(member, *other)) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace

bool SettingsDiff::sameSetting(const std::optional<JSONValue>& a, const std::optional<JSONValue>& b) {
    // Two absent settings are equal, and an absent one differs from any present value, even a JSON
    // null.
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    return sameValue(*a, *b);
}

JSONValue SettingsDiff::setting(JSONValue node, std::span<const std::string> path,
                                const std::optional<JSONValue>& value) {
    // The end of the path: a value replaces the whole node, while a removal has no member to erase
    // here and leaves it unchanged.
    if (path.empty()) {
        return value.has_value() ? *value : node;
    }
    JSONObject* object = node.mutableObject();
    if (object == nullptr) {
        // Nothing to remove from a value that holds no members.
        if (!value.has_value()) return node;
        // A scalar or array in the way gives place to an empty object, and the pointer has to be
        // fetched again because the node was reassigned.
        node = JSONValue(JSONObject());
        object = node.mutableObject();
    }
    const std::string& name = path.front();
    if (path.size() == 1) {
        if (value.has_value()) {
            object->set(name, *value);
        } else {
            object->erase(name);
        }
        return node;
    }
    JSONValue* member = object->find(name);
    // Only a member that is already an object is descended into, so its other members survive. It
    // is moved out, changed and assigned back to the same slot.
    if (member != nullptr && member->objectValue() != nullptr) {
        *member = setting(std::move(*member), path.subspan(1), value);
        return node;
    }
    if (!value.has_value()) return node;
    // Builds the missing levels, replacing a non-object member: setting 5 at a, b in {"a": 1}
    // gives {"a": {"b": 5}}.
    object->set(name, setting(JSONValue(JSONObject()), path.subspan(1), value));
    return node;
}

JSONValue SettingsDiff::merge(const JSONValue& local, const JSONValue& remote, std::span<const Path> paths) {
    JSONValue result = local.objectValue() != nullptr ? local : JSONValue(JSONObject());
    for (const auto& path : paths) {
        // An empty path would look up the entire remote payload and overwrite everything local
        // with it.
        if (path.empty()) continue;
        result = setting(std::move(result), path, value(path, remote));
    }
    return result;
}

namespace {

// The members of one side: an empty map for a missing value, nothing for a value
// that is no object (such a side is one setting as a whole).
const JSONObject* membersOf(const std::optional<JSONValue>& value) {
    // Static, so the returned pointer stays valid after the call. The other pointer returned here
    // refers into the argument and lasts only as long as that does.
    static const JSONObject none;
    if (!value) return &none;
    return value->objectValue();
}

std::optional<JSONValue> child(const JSONObject& members, const std::string& key) {
    const JSONValue* value = members.find(key);
    return value ? std::optional<JSONValue>(*value) : std::nullopt;
}

// Keys in the order of their scalar values after canonical normalisation.
std::vector<std::string> keyUnion(const JSONObject& a, const JSONObject& b) {
    std::vector<std::string> keys = a.keys();
    for (const auto& member : b) {
        if (!a.contains(member.first)) keys.push_back(member.first);
    }
    // Canonical normalisation leaves ASCII unchanged, so plain byte order already is the wanted
    // order and the normalised copies can be skipped.
    bool ascii = true;
    for (const auto& key : keys) ascii = ascii && UnicodeText::isASCII(key);
    if (ascii) {
        std::sort(keys.begin(), keys.end());
    } else {
        std::vector<std::pair<std::string, std::string>> keyed;
        keyed.reserve(keys.size());
        // The move is only a cast until the pair is built, by which time the normalised form has
        // been computed from the intact key.
        for (auto& key : keys) keyed.emplace_back(UnicodeText::nfc(key), std::move(key));
        // Pairs sort by normalised form, then by the original key, so two spellings of the same
        // text still get a fixed order.
        std::sort(keyed.begin(), keyed.end());
        keys.clear();
        for (auto& [normal, key] : keyed) keys.push_back(std::move(key));
    }
    return keys;
}

// The object with only the members whose keys the other object also has.
JSONValue sharedGroups(const JSONValue& value, const JSONObject& other) {
    JSONObject kept;
    // Dereferenced unchecked: callers must first make sure the value is an object.
    for (const auto& [key, member] : *value.objectValue()) {
        if (other.contains(key)) kept.set(key, member);
    }
    return JSONValue(std::move(kept));
}

}  // namespace

void SettingsDiff::walk(const Path& path, const std::optional<JSONValue>& local,
                        const std::optional<JSONValue>& remote, int remaining, const Emit& emit) {
    if (sameSetting(local, remote)) return;
    const JSONObject* localMembers = membersOf(local);
    const JSONObject* remoteMembers = membersOf(remote);
    // A side that is no object can't be split further, so the difference is reported whole at this
    // path. An absent side counts as having no members, so its counterpart's settings are still
    // reported one by one.
    if (remaining <= 0 || localMembers == nullptr || remoteMembers == nullptr) {
        emit(path, local, remote);
        return;
    }
    Path childPath = path;
    childPath.emplace_back();
    for (const std::string& key : keyUnion(*localMembers, *remoteMembers)) {
        childPath.back() = key;
        const auto l = child(*localMembers, key);
        const auto r = child(*remoteMembers, key);
        // The last level is compared and emitted directly; higher levels recurse with one level
        // less.
        if (remaining == 1) {
            if (!sameSetting(l, r)) emit(childPath, l, r);
        } else {
            walk(childPath, l, r, remaining - 1, emit);
        }
    }
}

std::optional<SettingsItemDiff> SettingsDiff::diff(const std::string& item, const std::string& displayName,
                                                   bool requiresLogout, const std::optional<JSONValue>& local,
                                                   const std::optional<JSONValue>& remote,
                                                   std::optional<int> depth) {
    const int levels = depth.value_or(SettingsDiff::depth(item));
    // At least one level is walked, so a depth of 0 still reports top-level members singly.
    const int start = levels >= 2 ? levels : 1;
    JSONValue here = local.value_or(JSONValue(JSONObject()));
    JSONValue there = remote.value_or(JSONValue(JSONObject()));
    // Groups {A, B} here and {B, C} there both shrink to {B}. A missing payload therefore yields
    // no changes against an object at this depth, whereas at depth 1 each member of the other side
    // is reported.
    if (levels >= 2 && here.objectValue() != nullptr && there.objectValue() != nullptr) {
        // A group (a preference domain, say) that only one Mac reports is no difference.
        JSONValue keptHere = sharedGroups(here, *there.objectValue());
        there = sharedGroups(there, *here.objectValue());
        here = std::move(keptHere);
    }
    std::vector<SettingChange> changes;
    // If either payload is no object, the walk emits one change with an empty path, which the
    // merge skips.
    walk({}, here, there, start,
         [&](const Path& path, const std::optional<JSONValue>& l, const std::optional<JSONValue>& r) {
             changes.push_back(SettingChange{item, path, SettingLabels::label(item, path), l, r, std::nullopt});
         });
    if (changes.empty()) return std::nullopt;
    return SettingsItemDiff{item, displayName, requiresLogout, false, std::move(changes)};
}

}  // namespace quillmere
