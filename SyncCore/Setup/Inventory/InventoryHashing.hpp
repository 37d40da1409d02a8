#pragma once

#include <cstddef>
#include <functional>

namespace quillmere::inventoryhash {

// Folds one field's hash into a running seed, so records hash their fields in
// declaration order as their equality compares them.
inline void combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void add(std::size_t& seed, const T& value) {
    combine(seed, std::hash<T>{}(value));
}

}  // namespace quillmere::inventoryhash
