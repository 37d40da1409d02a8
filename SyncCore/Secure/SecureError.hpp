#pragma once

#include "Platform/Error.hpp"

#include <cstdint>

namespace quillmere {

enum class SecureErrorCase {
    clockSkew,
    badKey,
    badCode,
    confirmMismatch,
    tampered,
    malformed,
    notQuillmere,
};

// The error of every operation of the sealed peer protocol. It has no words for
// people of its own: the application words each case. `description()` names
// the case, for logs and test output.
class SecureError final : public ErrorCase<SecureErrorCase> {
public:
    using Case = SecureErrorCase;

    // Local time minus the other Mac's time, in seconds.
    static SecureError clockSkew(std::int64_t seconds);
    static SecureError badKey();
    static SecureError badCode();
    static SecureError confirmMismatch();
    static SecureError tampered();
    static SecureError malformed();
    static SecureError notQuillmere();

    std::int64_t seconds() const { return integer(); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
