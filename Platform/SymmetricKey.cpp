#include "Platform/SymmetricKey.hpp"

#include "Platform/Crypto.hpp"

#include <utility>

namespace quillmere {

namespace {

// A moved-from string may keep its bytes in its own small buffer; overwrite
// whatever capacity it still has before emptying it.
void scrub(std::string& bytes) noexcept {
    bytes.resize(bytes.capacity());  // within capacity: no allocation
    Crypto::wipe(bytes.data(), bytes.size());
    bytes.clear();
}

}  // namespace

SymmetricKey::SymmetricKey(SymmetricKey&& other) noexcept : bytes_(std::move(other.bytes_)) { scrub(other.bytes_); }

SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other) {
    if (this != &other) {
        scrub(bytes_);
        bytes_ = other.bytes_;
    }
    return *this;
}

SymmetricKey& SymmetricKey::operator=(SymmetricKey&& other) noexcept {
    if (this != &other) {
        scrub(bytes_);
        bytes_ = std::move(other.bytes_);
        scrub(other.bytes_);
    }
    return *this;
}

SymmetricKey::~SymmetricKey() { scrub(bytes_); }

bool operator==(const SymmetricKey& a, const SymmetricKey& b) noexcept {
    return Crypto::constantTimeEquals(a.bytes_, b.bytes_);
}

}  // namespace quillmere
