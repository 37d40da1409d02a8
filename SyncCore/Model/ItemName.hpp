#pragma once

#include <string_view>

namespace quillmere::ItemName {

// Accepts names matching ^[a-z0-9][a-z0-9._-]{0,63}$; throws
// SnapshotError::invalidItemName otherwise.
void validate(std::string_view name);

bool isValid(std::string_view name) noexcept;

}  // namespace quillmere::ItemName
