#pragma once

#include "Platform/Error.hpp"

namespace quillmere {

enum class PersistenceErrorCase { malformedItemState, malformedConflict, malformedConfig, corruptFile, io };

class PersistenceError final : public ErrorCase<PersistenceErrorCase> {
public:
    using Case = PersistenceErrorCase;

    static PersistenceError malformedItemState(std::string message);
    static PersistenceError malformedConflict(std::string message);
    static PersistenceError malformedConfig(std::string message);
    static PersistenceError corruptFile(std::string path);
    static PersistenceError io(std::string path, std::string underlying);

    const std::string& message() const { return string(0); }
    const std::string& path() const { return string(0); }
    const std::string& underlying() const { return string(1); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
