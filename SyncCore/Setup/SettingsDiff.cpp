#include "SyncCore/Setup/SettingsDiff.hpp"

namespace quillmere {

int SettingsDiff::depth(std::string_view item) {
    return item == "dock" ? 1 : 2;
}

std::optional<JSONValue> SettingsDiff::value(std::span<const std::string> path, const JSONValue& in) {
    const JSONValue* current = &in;
    for (const auto& name : path) {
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
        return *a.doubleValue() == *b.doubleValue();
    }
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
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    return sameValue(*a, *b);
}

JSONValue SettingsDiff::setting(JSONValue node, std::span<const std::string> path,
                                const std::optional<JSONValue>& value) {
    if (path.empty()) {
        return value.has_value() ? *value : node;
    }
    JSONObject* object = node.mutableObject();
    if (object == nullptr) {
        // Nothing to remove from a value that holds no members.
        if (!value.has_value()) return node;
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
    if (member != nullptr && member->objectValue() != nullptr) {
        *member = setting(std::move(*member), path.subspan(1), value);
        return node;
    }
    if (!value.has_value()) return node;
    object->set(name, setting(JSONValue(JSONObject()), path.subspan(1), value));
    return node;
}

JSONValue SettingsDiff::merge(const JSONValue& local, const JSONValue& remote, std::span<const Path> paths) {
    JSONValue result = local.objectValue() != nullptr ? local : JSONValue(JSONObject());
    for (const auto& path : paths) {
        if (path.empty()) continue;
        result = setting(std::move(result), path, value(path, remote));
    }
    return result;
}

}  // namespace quillmere
