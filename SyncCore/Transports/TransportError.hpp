/*
 * Defines the errors a transport throws or reports, made through named factories because the
 * inherited constructors are private.
 */
#pragma once

#include "Platform/Error.hpp"

namespace quillmere {

enum class TransportErrorCase { notFound, corrupt, downloadTimedOut, io };

class TransportError final : public ErrorCase<TransportErrorCase> {
public:
    using Case = TransportErrorCase;

    static TransportError notFound(std::string item);
    static TransportError corrupt(std::string item);
    static TransportError downloadTimedOut(std::string item);
    static TransportError io(std::string message);

    // Both accessors read the same slot: item() suits the first three cases, message() suits io.
    const std::string& item() const { return string(0); }
    const std::string& message() const { return string(0); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
