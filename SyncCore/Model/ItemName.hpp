#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillmere {
class JSONValue;
class PersistenceError;
}  // namespace quillmere

namespace quillmere::ItemName {

// Accepts names matching ^[a-z0-9][a-z0-9._-]{0,63}$; throws
// SnapshotError::invalidItemName otherwise.
void validate(std::string_view name);

bool isValid(std::string_view name) noexcept;

// The "item" member of a stored document (state or conflict file). Throws
// what `fail` makes of "Missing or non-string 'item'" or "Invalid 'item': …".
std::string member(const JSONValue& document, const std::function<PersistenceError(std::string)>& fail);

}  // namespace quillmere::ItemName
