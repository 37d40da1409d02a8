#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <new>
#include <vector>

namespace quillmere {

class JSONValue;

// The members of a JSON object. Keys are held exactly as written and kept in
// canonical order (Unicode scalar order, which is UTF-8 byte order), so the
// canonical writer needs no sort. Two keys that are canonically equivalent are
// one key: setting a member under an equivalent key keeps the first spelling
// and replaces the value.
//
// Keys already in NFC (all ASCII text, and nearly all text people type) are
// equivalent only when their bytes are equal, so they are found by a binary
// search on the NFC form of the key asked for. The few keys not in NFC are
// also listed under their NFC form, which is computed once when they enter.
class JSONObject {
public:
    using Member = std::pair<std::string, JSONValue>;
    using const_iterator = std::vector<Member>::const_iterator;
    using iterator = std::vector<Member>::iterator;

    JSONObject() noexcept = default;
    // A literal with a repeated key is a programming error and stops the program.
    JSONObject(std::initializer_list<Member> members);
    JSONObject(const JSONObject& other);
    JSONObject(JSONObject&& other) noexcept = default;
    JSONObject& operator=(const JSONObject& other);
    JSONObject& operator=(JSONObject&& other) noexcept = default;
    ~JSONObject() = default;

    // Builds an object from members in reading order; for equivalent keys the
    // first spelling stays and the last value wins.
    static JSONObject fromMembers(std::vector<Member>&& members);
    // Takes members that are already in canonical order, each key once and in
    // NFC, as a strict reader that sorted them hands them over: no key is
    // looked at again. Broken promises are caught in debug builds.
    static JSONObject fromCanonicalMembers(std::vector<Member>&& members) noexcept;

    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;
    // Values may be changed in place; keys may not.
    iterator begin() noexcept;
    iterator end() noexcept;

    const JSONValue* find(std::string_view key) const;
    JSONValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    void set(std::string key, JSONValue value);
    bool erase(std::string_view key);
    std::vector<std::string> keys() const;

    friend bool operator==(const JSONObject& a, const JSONObject& b);

private:
    // The NFC form of each stored key that is not in NFC, with that key, in
    // byte order of the NFC form.
    struct Aliases;
    struct AliasesDeleter {
        void operator()(Aliases* aliases) const noexcept;
    };

    std::ptrdiff_t indexOf(std::string_view key) const;
    std::ptrdiff_t exactIndex(std::string_view key) const noexcept;
    void addAlias(std::string normal, const std::string& key);
    void removeAlias(const std::string& key);

    std::vector<Member> members_;
    std::unique_ptr<Aliases, AliasesDeleter> aliases_;  // none while every key is in NFC
};

// A JSON value: bool, 64-bit int, double, string, array, object or null.
// Integers and doubles are distinct: the int 1 and the double 1.0 differ.
class JSONValue {
public:
    enum class Kind { Bool, Int, Double, String, Array, Object, Null };
    using Array = std::vector<JSONValue>;
    using Object = JSONObject;

    JSONValue() noexcept : kind_(Kind::Null) {}
    JSONValue(std::nullptr_t) noexcept : kind_(Kind::Null) {}
    JSONValue(bool b) noexcept : bool_(b), kind_(Kind::Bool) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    JSONValue(T i) noexcept : int_(static_cast<std::int64_t>(i)), kind_(Kind::Int) {}
    // No finiteness check: the writer turns non-finite values into null.
    JSONValue(double d) noexcept : double_(d), kind_(Kind::Double) {}
    JSONValue(const char* s) : string_(s), kind_(Kind::String) {}
    JSONValue(std::string s) noexcept : string_(std::move(s)), kind_(Kind::String) {}
    JSONValue(std::string_view s) : string_(s), kind_(Kind::String) {}
    JSONValue(Array a) noexcept : array_(std::move(a)), kind_(Kind::Array) {}
    JSONValue(Object o) noexcept : object_(std::move(o)), kind_(Kind::Object) {}

    JSONValue(const JSONValue& other);
    JSONValue(JSONValue&& other) noexcept : kind_(other.kind_) { takeFrom(other); }
    JSONValue& operator=(const JSONValue& other);
    JSONValue& operator=(JSONValue&& other) noexcept;
    // Scalars and null own nothing: their values end without a call, and
    // strings, the most common values that do, end here too.
    ~JSONValue() {
        if (kind_ == Kind::String) {
            string_.~basic_string();
        } else if (ownsHeap()) {
            destroy();
        }
    }

    static JSONValue array(std::initializer_list<JSONValue> elements) { return JSONValue(Array(elements)); }
    static JSONValue object(std::initializer_list<JSONObject::Member> members) {
        return JSONValue(Object(members));
    }
    // Throws SnapshotError::nonFiniteNumber for infinity and NaN.
    static JSONValue finiteDouble(double d);

    Kind kind() const noexcept { return kind_; }

    const std::string* stringValue() const noexcept { return kind_ == Kind::String ? &string_ : nullptr; }
    std::optional<std::int64_t> intValue() const noexcept;
    // A double, or an int converted to double.
    std::optional<double> doubleValue() const noexcept;
    std::optional<bool> boolValue() const noexcept;
    const Array* arrayValue() const noexcept { return kind_ == Kind::Array ? &array_ : nullptr; }
    const Object* objectValue() const noexcept { return kind_ == Kind::Object ? &object_ : nullptr; }
    std::string* mutableString() noexcept { return kind_ == Kind::String ? &string_ : nullptr; }
    Array* mutableArray() noexcept { return kind_ == Kind::Array ? &array_ : nullptr; }
    Object* mutableObject() noexcept { return kind_ == Kind::Object ? &object_ : nullptr; }
    bool isNull() const noexcept { return kind() == Kind::Null; }

    // The member of an object under `key`; nothing for a missing key or a non-object.
    const JSONValue* member(std::string_view key) const;
    // The element of an array; nothing for a non-array or an index out of range.
    const JSONValue* element(std::int64_t index) const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);
    std::size_t hash() const noexcept;

private:
    // A tagged union rather than std::variant: moving a value and ending one
    // are the most frequent things done to values (a decoded document makes
    // and ends every one of them), and here they take no call through a table.
    bool ownsHeap() const noexcept {
        return kind_ == Kind::String || kind_ == Kind::Array || kind_ == Kind::Object;
    }
    // Ends the value held, leaving the kind as it was.
    void destroy() noexcept;
    // Moves `other`'s value into this value, whose kind is already `other`'s
    // and which holds nothing yet.
    void takeFrom(JSONValue& other) noexcept {
        switch (kind_) {
        case Kind::Bool: bool_ = other.bool_; break;
        case Kind::Int: int_ = other.int_; break;
        case Kind::Double: double_ = other.double_; break;
        case Kind::String: new (&string_) std::string(std::move(other.string_)); break;
        case Kind::Array: new (&array_) Array(std::move(other.array_)); break;
        case Kind::Object: new (&object_) Object(std::move(other.object_)); break;
        case Kind::Null: break;
        }
    }

    union {
        bool bool_;
        std::int64_t int_;
        double double_;
        std::string string_;
        Array array_;
        Object object_;
    };
    Kind kind_;
};

// Defined here, where JSONValue is complete: the members' type needs it.
inline std::size_t JSONObject::size() const noexcept { return members_.size(); }
inline bool JSONObject::empty() const noexcept { return members_.empty(); }
inline JSONObject::const_iterator JSONObject::begin() const noexcept { return members_.begin(); }
inline JSONObject::const_iterator JSONObject::end() const noexcept { return members_.end(); }
inline JSONObject::iterator JSONObject::begin() noexcept { return members_.begin(); }
inline JSONObject::iterator JSONObject::end() noexcept { return members_.end(); }

struct JSONValueHash {
    std::size_t operator()(const JSONValue& v) const noexcept { return v.hash(); }
};

}  // namespace quillmere
