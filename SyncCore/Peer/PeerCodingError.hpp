#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace quillmere {

// A peer record or identity that cannot be read from JSON. The document that
// holds it fails as a whole; the text says which member was wrong.
class PeerCodingError final : public Error {
public:
    explicit PeerCodingError(std::string reason) : Error(reason), reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

}  // namespace quillmere
