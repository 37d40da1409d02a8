#pragma once

#include "Platform/Error.hpp"

#include <system_error>

namespace quillmere {

enum class PersistenceErrorCase { malformedItemState, malformedConflict, malformedConfig, corruptFile, io };

class PersistenceError final : public ErrorCase<PersistenceErrorCase> {
public:
    using Case = PersistenceErrorCase;

    static PersistenceError malformedItemState(std::string message);
    static PersistenceError malformedConflict(std::string message);
    static PersistenceError malformedConfig(std::string message);
    static PersistenceError corruptFile(std::string path);
    // `cause`: the system's error behind the failure, when one is known. It
    // stays out of the text and out of equality, so what people read and what
    // callers compare is the same with or without it; only a decision on the
    // cause (a full disk, say) reads it.
    static PersistenceError io(std::string path, std::string underlying, std::error_code cause = {});

    const std::string& message() const { return string(0); }
    const std::string& path() const { return string(0); }
    const std::string& underlying() const { return string(1); }
    // The io case's system error; empty for every other case and where none is known.
    const std::error_code& cause() const { return systemCause(); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
