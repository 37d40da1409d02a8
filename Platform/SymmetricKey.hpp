#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

// Key bytes for a symmetric cipher or MAC, wiped from memory when the value
// goes away. Any length may be held; users check the length they need.
class SymmetricKey {
public:
    SymmetricKey() = default;
    explicit SymmetricKey(std::string_view bytes) : bytes_(bytes) {}
    SymmetricKey(const SymmetricKey& other) = default;
    SymmetricKey(SymmetricKey&& other) noexcept;
    SymmetricKey& operator=(const SymmetricKey& other);
    SymmetricKey& operator=(SymmetricKey&& other) noexcept;
    ~SymmetricKey();

    const std::string& bytes() const noexcept { return bytes_; }
    std::size_t bitCount() const noexcept { return bytes_.size() * 8; }

    // Constant-time comparison of the key bytes.
    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b) noexcept;

private:
    std::string bytes_;
};

}  // namespace quillmere
