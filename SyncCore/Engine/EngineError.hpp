#pragma once

#include "SyncCore/Model/Error.hpp"

namespace quillmere {

enum class EngineErrorCase { moduleNotFound, noConflict, itemMismatch };

class EngineError final : public ErrorCase<EngineErrorCase> {
public:
    using Case = EngineErrorCase;

    static EngineError moduleNotFound(std::string item);
    static EngineError noConflict(std::string item);
    static EngineError itemMismatch(std::string expected, std::string actual);

    const std::string& item() const { return string(0); }
    const std::string& expected() const { return string(0); }
    const std::string& actual() const { return string(1); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
