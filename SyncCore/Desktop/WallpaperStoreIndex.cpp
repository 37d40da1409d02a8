#include "SyncCore/Desktop/WallpaperStoreIndex.hpp"

namespace quillmere::WallpaperStoreIndex {

namespace {

const PropertyList* member(const PropertyList::Dictionary& dictionary, const std::string& key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

const PropertyList::Dictionary* dictionaryMember(const PropertyList::Dictionary& dictionary, const std::string& key) {
    const PropertyList* value = member(dictionary, key);
    return value ? value->dictionaryValue() : nullptr;
}

std::string base64(const std::string& bytes) {
    // The preference value's JSON form of data is exactly its padded Base64 text.
    return *PreferenceValue::data(bytes).jsonValue().stringValue();
}

}  // namespace

std::string desktopEntryKey(const PropertyList::Dictionary& allSpacesAndDisplays) {
    const PropertyList* type = member(allSpacesAndDisplays, "Type");
    const std::string* text = type ? type->stringValue() : nullptr;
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
    if (files && files->arrayValue() && !files->arrayValue()->empty()) return std::nullopt;
    if (*id == "com.apple.wallpaper.choice.image") return std::nullopt;

    return WallpaperChoice::provider(*id, decodeBlob(member(*choice, "Configuration")),
                                     decodeBlob(member(*content, "EncodedOptionValues")));
}

std::optional<JSONValue> decodeBlob(const PropertyList* value) {
    const std::string* bytes = value ? value->dataValue() : nullptr;
    if (!bytes || bytes->empty()) return std::nullopt;
    if (const auto parsed = PropertyList::parse(*bytes)) {
        if (const auto converted = PreferenceValue::fromPlistObject(*parsed); converted && isLossless(*converted)) {
            return converted->jsonValue();
        }
    }
    return JSONValue::object({{"base64", JSONValue(base64(*bytes))}});
}

bool isLossless(const PreferenceValue& value) {
    switch (value.kind()) {
    case PreferenceValue::Kind::Date:
    case PreferenceValue::Kind::Data: return false;
    case PreferenceValue::Kind::Array:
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
