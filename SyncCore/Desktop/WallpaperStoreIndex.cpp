/*
 * Finds the provider wallpaper in a parsed store index and turns its settings into JSON. The
 * search goes down one level at a time, from `allKey` through the entry that `desktopEntryKey`
 * picks to "Content" and the first of "Choices"; a missing or wrongly typed container or provider
 * identifier ends it with nothing. The two settings blobs then pass through `decodeBlob`, which
 * prefers readable JSON and falls back to Base64 text. No state is kept between calls.
 */
#include "SyncCore/Desktop/WallpaperStoreIndex.hpp"

#include "SyncCore/Model/Snapshot.hpp"

#include <algorithm>

namespace quillmere::WallpaperStoreIndex {

namespace {

// The result points into `dictionary`, so it is valid only while that dictionary lives unchanged.
const PropertyList* member(const PropertyList::Dictionary& dictionary, const std::string& key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

const PropertyList::Dictionary* dictionaryMember(const PropertyList::Dictionary& dictionary, const std::string& key) {
    const PropertyList* value = member(dictionary, key);
    return value ? value->dictionaryValue() : nullptr;
}

// A blob lies three levels below the top of the wallpaper payload
// ({"desktop": {"desktopPicture": {"configuration": blob}}}).
constexpr int maximumBlobDepth = Snapshot::maximumPayloadDepth - 3;

// Levels as the JSON reader counts them; the reader has already bounded the depth.
int nestingDepth(const PropertyList& value) {
    // A scalar or an empty container counts as one level; {"a": [1]} gives 1 for the number, 2 for
    // the array and 3 for the dictionary.
    int deepest = 0;
    if (const auto* array = value.arrayValue()) {
        for (const auto& element : *array) deepest = std::max(deepest, nestingDepth(element));
    } else if (const auto* dictionary = value.dictionaryValue()) {
        for (const auto& [key, member] : *dictionary) deepest = std::max(deepest, nestingDepth(member));
    }
    return deepest + 1;
}

std::string base64(const std::string& bytes) {
    // The preference value's JSON form of data is exactly its padded Base64 text.
    return *PreferenceValue::data(bytes).jsonValue().stringValue();
}

}  // namespace

std::string desktopEntryKey(const PropertyList::Dictionary& allSpacesAndDisplays) {
    const PropertyList* type = member(allSpacesAndDisplays, "Type");
    const std::string* text = type ? type->stringValue() : nullptr;
    // A missing "Type", or one that is not text, also leads to "Linked".
    return text && *text == "individual" ? "Desktop" : "Linked";
}

std::optional<WallpaperChoice> providerChoice(const PropertyList::Dictionary& index) {
    const auto* all = dictionaryMember(index, allKey);
    if (!all) return std::nullopt;
    const auto* entry = dictionaryMember(*all, desktopEntryKey(*all));
    if (!entry) return std::nullopt;
    const auto* content = dictionaryMember(*entry, "Content");
    if (!content) return std::nullopt;
    const PropertyList* choices = member(*content, "Choices");
    const PropertyList::Array* list = choices ? choices->arrayValue() : nullptr;
    if (!list || list->empty()) return std::nullopt;
    const auto* choice = list->front().dictionaryValue();
    if (!choice) return std::nullopt;
    const PropertyList* provider = member(*choice, "Provider");
    const std::string* id = provider ? provider->stringValue() : nullptr;
    if (!id) return std::nullopt;

    const PropertyList* files = member(*choice, "Files");
    // A choice that lists files is left out, as the result carries only an identifier and settings
    // and would lose them.
    if (files && files->arrayValue() && !files->arrayValue()->empty()) return std::nullopt;
    // The image provider is refused by name as well, for the case where its "Files" is missing or
    // empty.
    if (*id == "com.apple.wallpaper.choice.image") return std::nullopt;

    // The configuration belongs to the choice, while the option values sit one level higher,
    // beside "Choices".
    return WallpaperChoice::provider(*id, decodeBlob(member(*choice, "Configuration")),
                                     decodeBlob(member(*content, "EncodedOptionValues")));
}

std::optional<JSONValue> decodeBlob(const PropertyList* value) {
    const std::string* bytes = value ? value->dataValue() : nullptr;
    if (!bytes || bytes->empty()) return std::nullopt;
    // Nested deeper than a payload can carry, the blob travels as its bytes.
    if (const auto parsed = PropertyList::parse(*bytes); parsed && nestingDepth(*parsed) <= maximumBlobDepth) {
        // Both tests must pass: a property list holding a date converts, but the date would come
        // back as a string, so the whole blob goes out as bytes instead.
        if (const auto converted = PreferenceValue::fromPlistObject(*parsed); converted && isLossless(*converted)) {
            return converted->jsonValue();
        }
    }
    // Reached when the bytes are no property list, nest too deeply or would lose a type.
    return JSONValue::object({{"base64", JSONValue(base64(*bytes))}});
}

bool isLossless(const PreferenceValue& value) {
    switch (value.kind()) {
    case PreferenceValue::Kind::Date:
    case PreferenceValue::Kind::Data: return false;
    case PreferenceValue::Kind::Array:
        // One date or data value at any depth makes the whole value lossy; an empty array passes.
        for (const auto& element : *value.arrayValue()) {
            if (!isLossless(element)) return false;
        }
        return true;
    case PreferenceValue::Kind::Dict:
        for (const auto& [key, member] : *value.dictValue()) {
            if (!isLossless(member)) return false;
        }
        return true;
    default: return true;
    }
}

}  // namespace quillmere::WallpaperStoreIndex
