/*
 * Turns an inventory into JSON text and back, and hashes it. Writing appends straight to one
 * string, with small put functions nested as the document is. Reading first parses the bytes into
 * a value tree, then walks it with helpers that carry the current path, so that the first fault
 * throws an InventoryDecodingError naming its place. Both halves spell out the same member names,
 * so a change to one needs the matching change in the other. Two members are optional: the format
 * version and the Homebrew details, which are left out when unset and may be missing or null when
 * read.
 */
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include "Platform/ISO8601.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "SyncCore/Setup/Inventory/InventoryDecodingError.hpp"

#include <chrono>
#include <utility>

namespace quillmere {

// Inventories built from parts are stamped with the current format; decode() instead fills in the
// version from the document.
MachineInventory::MachineInventory(MachineID machineID, std::string machineName, std::string osVersion,
                                   std::string architecture, Date capturedAt, std::vector<AppRecord> apps,
                                   ToolInventory tools, std::map<std::string, std::string> settings,
                                   std::vector<std::string> warnings)
    : machineID(std::move(machineID)), machineName(std::move(machineName)), osVersion(std::move(osVersion)),
      architecture(std::move(architecture)), capturedAt(capturedAt), apps(std::move(apps)), tools(std::move(tools)),
      settings(std::move(settings)), warnings(std::move(warnings)), formatVersion(currentFormat) {}

bool MachineInventory::isNewer(const MachineInventory& other) const noexcept {
    // An absent version counts as 1, so 2 against absent is newer, while absent against 1 is not.
    return formatVersion.value_or(1) > other.formatVersion.value_or(1);
}

std::optional<JSONValue> MachineInventory::settingsPayload(std::string_view item) const {
    const auto found = settings.find(std::string(item));
    if (found == settings.end()) return std::nullopt;
    // The stored text is parsed only on request. decode() accepts whatever string a document holds
    // here, so text that is not JSON makes this call throw rather than return nothing.
    return CanonicalJSON::decode(found->second);
}

// ---------------------------------------------------------------------------
// Writing. Keys are emitted in ascending order by hand: every object here has a
// fixed member set, and the settings map is already ordered by its bytes.

namespace {

// Strings go through the core's writer (its escapes, its repair of bytes that
// are no UTF-8) and then every "/" gets its reverse solidus: no escape sequence
// the writer produces contains one, and no multi-byte UTF-8 sequence does.
void putString(std::string& out, std::string_view text) {
    const std::string quoted = CanonicalJSON::encode(JSONValue(text));
    out.reserve(out.size() + quoted.size());
    for (const char c : quoted) {
        // A path such as /Applications comes out as \/Applications inside its quotes. JSON reads
        // both spellings as the same string.
        if (c == '/') out += '\\';
        out += c;
    }
}

// `first` suppresses the comma before the opening member of an object; every later key brings its
// own separator.
void putKey(std::string& out, std::string_view key, bool first = false) {
    if (!first) out += ',';
    putString(out, key);
    out += ':';
}

void putBool(std::string& out, bool value) { out += value ? "true" : "false"; }

void putSource(std::string& out, const AppSource& source) {
    switch (source.kind()) {
    // A case without data is still written as an object holding an empty object, the shape
    // readSource checks for.
    case AppSource::Kind::appStore: out += "{\"appStore\":{}}"; break;
    case AppSource::Kind::direct: out += "{\"direct\":{}}"; break;
    case AppSource::Kind::homebrewCask:
        // The cask token sits under "_0", the member name readSource requires.
        out += "{\"homebrewCask\":{\"_0\":";
        putString(out, source.caskToken());
        out += "}}";
        break;
    }
}

// New members must be slotted in by byte order, not appended: "name" precedes "needsInstaller"
// because a sorts before e.
void putApp(std::string& out, const AppRecord& app) {
    out += '{';
    putKey(out, "bundleID", true);
    putString(out, app.bundleID);
    putKey(out, "container");
    putString(out, app.container);
    putKey(out, "name");
    putString(out, app.name);
    putKey(out, "needsInstaller");
    putBool(out, app.needsInstaller);
    putKey(out, "relativePath");
    putString(out, app.relativePath);
    putKey(out, "root");
    putString(out, rawValue(app.root));
    putKey(out, "source");
    putSource(out, app.source);
    putKey(out, "version");
    putString(out, app.version);
    out += '}';
}

void putTools(std::string& out, const ToolInventory& tools) {
    out += '{';
    putKey(out, "commandLineTools", true);
    putBool(out, tools.commandLineTools);
    putKey(out, "entries");
    out += '[';
    for (std::size_t i = 0; i < tools.entries.size(); ++i) {
        if (i > 0) out += ',';
        const BrewfileEntry& entry = tools.entries[i];
        out += '{';
        putKey(out, "kind", true);
        putString(out, rawValue(entry.kind));
        putKey(out, "line");
        putString(out, entry.line);
        putKey(out, "name");
        putString(out, entry.name);
        out += '}';
    }
    out += ']';
    // With no Homebrew the member is left out rather than written as null; it follows "entries" to
    // keep the key order.
    if (tools.homebrew) {
        putKey(out, "homebrew");
        out += '{';
        putKey(out, "prefix", true);
        putString(out, tools.homebrew->prefix);
        putKey(out, "version");
        putString(out, tools.homebrew->version);
        out += '}';
    }
    out += '}';
}

template <typename T, typename Put>
void putArray(std::string& out, const std::vector<T>& values, Put put) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        put(out, values[i]);
    }
    out += ']';
}

}  // namespace

std::string MachineInventory::encoded() const {
    std::string out;
    // Only an estimate to cut down on reallocations: 10 apps reserve 3072 bytes, and the string
    // still grows when settings need more.
    out.reserve(512 + apps.size() * 256);
    out += '{';
    putKey(out, "apps", true);
    putArray(out, apps, putApp);
    putKey(out, "architecture");
    putString(out, architecture);
    putKey(out, "capturedAt");
    putString(out, ISO8601::formatInternetDateTime(capturedAt));
    // An inventory without a version is written without one, so encoding does not turn it into a
    // versioned document.
    if (formatVersion) {
        putKey(out, "formatVersion");
        out += std::to_string(*formatVersion);
    }
    putKey(out, "machineID");
    putString(out, machineID.rawValue);
    putKey(out, "machineName");
    putString(out, machineName);
    putKey(out, "osVersion");
    putString(out, osVersion);
    putKey(out, "settings");
    out += '{';
    // The map may be empty, so the comma depends on a flag that drops after the first entry; no
    // entries give {}.
    bool first = true;
    for (const auto& [item, text] : settings) {
        putKey(out, item, first);
        putString(out, text);
        first = false;
    }
    out += '}';
    putKey(out, "tools");
    putTools(out, tools);
    putKey(out, "warnings");
    putArray(out, warnings, [](std::string& o, const std::string& w) { putString(o, w); });
    out += '}';
    return out;
}

// ---------------------------------------------------------------------------
// Reading: the core's JSON reader gives the value tree; this walks it with the
// inventory's rules, naming the place of the first fault.

namespace {

// The wording completes the "but found ..." part of error messages. The return after the switch
// covers a kind outside the listed ones.
std::string kindName(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::Bool: return "a boolean";
    case JSONValue::Kind::Int: return "an integer";
    case JSONValue::Kind::Double: return "a number";
    case JSONValue::Kind::String: return "a string";
    case JSONValue::Kind::Array: return "an array";
    case JSONValue::Kind::Object: return "an object";
    case JSONValue::Kind::Null: return "null";
    }
    return "a value";
}

// At the top level the key stands alone; below it a dot joins them, so "tools" and "entries" give
// "tools.entries".
std::string childPath(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string indexPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// The reference points into `value`, which must outlive it. A null is reported here as a wrong
// kind; callers that want it reported as a missing value check for null first.
const JSONObject& asObject(const JSONValue& value, const std::string& path) {
    if (const JSONObject* object = value.objectValue()) return *object;
    throw InventoryDecodingError::typeMismatch(path, "an object", kindName(value));
}

// The member under `key`; a missing or null member is a fault.
const JSONValue& required(const JSONObject& object, const std::string& path, std::string_view key,
                          const char* expected) {
    // The lookup comes before the null test because the two are different faults: absence names
    // the enclosing object, null names the member's own path. `expected` is used only in the null
    // message.
    const JSONValue* value = object.find(key);
    if (value == nullptr) throw InventoryDecodingError::keyNotFound(path, std::string(key));
    if (value->isNull()) throw InventoryDecodingError::valueNotFound(childPath(path, key), expected);
    return *value;
}

std::string requiredString(const JSONObject& object, const std::string& path, std::string_view key) {
    const JSONValue& value = required(object, path, key, "a string");
    if (const std::string* text = value.stringValue()) return *text;
    throw InventoryDecodingError::typeMismatch(childPath(path, key), "a string", kindName(value));
}

bool requiredBool(const JSONObject& object, const std::string& path, std::string_view key) {
    const JSONValue& value = required(object, path, key, "a boolean");
    if (const auto flag = value.boolValue()) return *flag;
    throw InventoryDecodingError::typeMismatch(childPath(path, key), "a boolean", kindName(value));
}

const JSONValue::Array& requiredArray(const JSONObject& object, const std::string& path, std::string_view key) {
    const JSONValue& value = required(object, path, key, "an array");
    if (const JSONValue::Array* array = value.arrayValue()) return *array;
    throw InventoryDecodingError::typeMismatch(childPath(path, key), "an array", kindName(value));
}

const JSONObject& requiredObject(const JSONObject& object, const std::string& path, std::string_view key) {
    return asObject(required(object, path, key, "an object"), childPath(path, key));
}

// Takes the text out of the value: the document it sits in is read once and dropped.
std::string takeStringElement(JSONValue& value, const std::string& path) {
    // A successful call leaves the string in the tree moved from, so each element may be taken
    // only once.
    if (std::string* text = value.mutableString()) return std::move(*text);
    if (value.isNull()) throw InventoryDecodingError::valueNotFound(path, "a string");
    throw InventoryDecodingError::typeMismatch(path, "a string", kindName(value));
}

const JSONObject& objectElement(const JSONValue& value, const std::string& path) {
    // Tested ahead of asObject so that a null element is reported as a missing value and not as a
    // type mismatch.
    if (value.isNull()) throw InventoryDecodingError::valueNotFound(path, "an object");
    return asObject(value, path);
}

AppSource readSource(const JSONObject& object, const std::string& path) {
    const JSONValue* appStore = object.find("appStore");
    const JSONValue* homebrewCask = object.find("homebrewCask");
    const JSONValue* direct = object.find("direct");
    // Exactly one known case must be present. Unknown members are not counted: "direct" beside an
    // unfamiliar key is accepted, while "direct" beside "appStore" is refused, as is an object
    // with neither nor a cask.
    const int recognised = (appStore != nullptr) + (homebrewCask != nullptr) + (direct != nullptr);
    if (recognised != 1) throw InventoryDecodingError::invalidSourceKeys(path);
    if (appStore != nullptr) {
        // Called only for its check: the payload must be an object, though its contents are
        // ignored.
        asObject(*appStore, childPath(path, "appStore"));
        return AppSource::appStore();
    }
    if (direct != nullptr) {
        asObject(*direct, childPath(path, "direct"));
        return AppSource::direct();
    }
    const std::string casePath = childPath(path, "homebrewCask");
    return AppSource::homebrewCask(requiredString(asObject(*homebrewCask, casePath), casePath, "_0"));
}

// Members are read in the order they are written, which fixes which fault is reported when an app
// has several.
AppRecord readApp(const JSONObject& object, const std::string& path) {
    AppRecord app;
    app.bundleID = requiredString(object, path, "bundleID");
    app.container = requiredString(object, path, "container");
    app.name = requiredString(object, path, "name");
    app.needsInstaller = requiredBool(object, path, "needsInstaller");
    app.relativePath = requiredString(object, path, "relativePath");
    const std::string root = requiredString(object, path, "root");
    const auto parsedRoot = appRootFromRaw(root);
    // A root that is a string but not a known name refuses the document; no default is
    // substituted.
    if (!parsedRoot) throw InventoryDecodingError::invalidRawValue(childPath(path, "root"), "root", root);
    app.root = *parsedRoot;
    app.source = readSource(requiredObject(object, path, "source"), childPath(path, "source"));
    app.version = requiredString(object, path, "version");
    return app;
}

BrewfileEntry readEntry(const JSONObject& object, const std::string& path) {
    const std::string kindText = requiredString(object, path, "kind");
    const auto kind = brewfileKindFromRaw(kindText);
    if (!kind) throw InventoryDecodingError::invalidRawValue(childPath(path, "kind"), "kind", kindText);
    // Read into locals first because C++ leaves the evaluation order of function arguments
    // unspecified, which would make the reported fault vary. The constructor takes the name before
    // the line.
    std::string line = requiredString(object, path, "line");
    std::string name = requiredString(object, path, "name");
    return BrewfileEntry(*kind, std::move(name), std::move(line));
}

ToolInventory readTools(const JSONObject& object, const std::string& path) {
    ToolInventory tools;
    tools.commandLineTools = requiredBool(object, path, "commandLineTools");
    const JSONValue::Array& entries = requiredArray(object, path, "entries");
    const std::string entriesPath = childPath(path, "entries");
    tools.entries.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string at = indexPath(entriesPath, i);
        tools.entries.push_back(readEntry(objectElement(entries[i], at), at));
    }
    // Missing and null both mean no Homebrew. Once the object is there, its prefix and version are
    // both required.
    if (const JSONValue* homebrew = object.find("homebrew"); homebrew != nullptr && !homebrew->isNull()) {
        const std::string at = childPath(path, "homebrew");
        const JSONObject& info = asObject(*homebrew, at);
        std::string prefix = requiredString(info, at, "prefix");
        std::string version = requiredString(info, at, "version");
        tools.homebrew = HomebrewInfo(std::move(prefix), std::move(version));
    }
    return tools;
}

Date readDate(const JSONObject& object, const std::string& path, std::string_view key) {
    const std::string text = requiredString(object, path, key);
    const auto date = ISO8601::parseInternetDateTime(text);
    // The error carries the rejected text along with the member's path.
    if (!date) throw InventoryDecodingError::invalidDate(childPath(path, key), text);
    return *date;
}

}  // namespace

MachineInventory MachineInventory::decode(std::string_view bytes) {
    JSONValue document;
    try {
        // Only the reader's SnapshotError is translated into this decoder's error type; other
        // exceptions pass through unchanged.
        document = CanonicalJSON::decode(bytes);
    } catch (const SnapshotError& error) {
        throw InventoryDecodingError::notJSON(error.description());
    }
    // The empty path marks the document itself. The check below must come before mutableObject()
    // is dereferenced: a document of just null stops there with: Expected an object at the
    // inventory but found null.
    const std::string top;
    asObject(document, top);
    // Mutable only so that large texts (settings payloads) move out instead of being copied.
    JSONObject& object = *document.mutableObject();

    MachineInventory inventory;
    const JSONValue::Array& apps = requiredArray(object, top, "apps");
    inventory.apps.reserve(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const std::string at = indexPath("apps", i);
        inventory.apps.push_back(readApp(objectElement(apps[i], at), at));
    }
    inventory.architecture = requiredString(object, top, "architecture");
    inventory.capturedAt = readDate(object, top, "capturedAt");
    // A missing or null version is accepted and leaves the field as the default constructor set
    // it; isNewer() copes with an unset one.
    if (const JSONValue* version = object.find("formatVersion"); version != nullptr && !version->isNull()) {
        if (version->kind() != JSONValue::Kind::Int) {
            throw InventoryDecodingError::typeMismatch("formatVersion", "an integer", kindName(*version));
        }
        inventory.formatVersion = version->intValue();
    }
    inventory.machineID = MachineID(requiredString(object, top, "machineID"));
    inventory.machineName = requiredString(object, top, "machineName");
    inventory.osVersion = requiredString(object, top, "osVersion");
    // The result is dropped, but the check guarantees that the unchecked find() and
    // mutableObject() in the loop below yield valid pointers.
    requiredObject(object, top, "settings");
    for (auto& [item, value] : *object.find("settings")->mutableObject()) {
        // Each payload must be a string holding encoded JSON, not a nested JSON value. A fault at
        // item "dock" would be placed at "settings.dock".
        inventory.settings.emplace(item, takeStringElement(value, childPath("settings", item)));
    }
    inventory.tools = readTools(requiredObject(object, top, "tools"), "tools");
    // Same pattern as for the settings: validate first, then fetch the array again in mutable form
    // so its strings can be moved out.
    requiredArray(object, top, "warnings");
    JSONValue::Array& warnings = *object.find("warnings")->mutableArray();
    inventory.warnings.reserve(warnings.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        inventory.warnings.push_back(takeStringElement(warnings[i], indexPath("warnings", i)));
    }
    return inventory;
}

}  // namespace quillmere

// Equal inventories need equal hashes, so a field may be mixed in here only if equality also
// compares it. The order of the calls matters too, as each step depends on the seed so far.
std::size_t std::hash<quillmere::MachineInventory>::operator()(const quillmere::MachineInventory& m) const noexcept {
    using quillmere::inventoryhash::add;
    using quillmere::inventoryhash::combine;
    std::size_t seed = 0;
    add(seed, m.machineID);
    add(seed, m.machineName);
    add(seed, m.osVersion);
    add(seed, m.architecture);
    combine(seed, std::hash<std::int64_t>{}(m.capturedAt.time_since_epoch().count()));
    // The count goes in ahead of the elements to help mark where this list ends and the next field
    // begins; the warnings do the same.
    combine(seed, m.apps.size());
    for (const auto& app : m.apps) add(seed, app);
    add(seed, m.tools);
    for (const auto& [item, text] : m.settings) {
        add(seed, item);
        add(seed, text);
    }
    combine(seed, m.warnings.size());
    for (const auto& warning : m.warnings) add(seed, warning);
    // An absent version contributes 0. Adding 1 keeps version 0 apart from it where std::hash
    // returns the integer itself: 0 then contributes 1.
    combine(seed, m.formatVersion ? std::hash<std::int64_t>{}(*m.formatVersion) + 1 : 0);
    return seed;
}
