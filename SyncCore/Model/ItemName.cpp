/*
 * Decides whether a text may serve as an item name, and reads such a name from a stored document,
 * turning a rejection into the error its caller chose.
 */
#include "SyncCore/Model/ItemName.hpp"

#include "Platform/PersistenceError.hpp"
#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

namespace quillmere::ItemName {

bool isValid(std::string_view name) noexcept {
    if (name.empty() || name.size() > 64) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // Punctuation is refused in first place only: "a.b" passes, ".a" fails at i = 0.
        const bool punctuation = c == '.' || c == '_' || c == '-';
        // Any byte outside these (upper case, "/", any part of a non-ASCII scalar) fails.
        if (!alnum && !(punctuation && i > 0)) return false;
    }
    return true;
}

void validate(std::string_view name) {
    if (!isValid(name)) {
        throw SnapshotError::invalidItemName(std::string(name));
    }
}

std::string member(const JSONValue& document, const std::function<PersistenceError(std::string)>& fail) {
    const JSONValue* item = document.member("item");
    if (!item || !item->stringValue()) throw fail("Missing or non-string 'item'");
    // Rewraps the rejection, so a bad name in a conflict document surfaces as that document's own
    // error kind.
    try {
        validate(*item->stringValue());
    } catch (const SnapshotError& e) {
        throw fail("Invalid 'item': " + e.description());
    }
    return *item->stringValue();
}

}  // namespace quillmere::ItemName
