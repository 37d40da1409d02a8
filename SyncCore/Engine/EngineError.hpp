#pragma once

#include "Platform/Error.hpp"

#include <string>
#include <variant>

namespace quillmere {

enum class EngineErrorCase { moduleNotFound, noConflict, itemMismatch };

// The engine's own failures, each case with a payload of its own type.
class EngineError final : public Error {
public:
    using Case = EngineErrorCase;

    struct ModuleNotFound {
        std::string item;
        friend bool operator==(const ModuleNotFound&, const ModuleNotFound&) = default;
    };
    struct NoConflict {
        std::string item;
        friend bool operator==(const NoConflict&, const NoConflict&) = default;
    };
    struct ItemMismatch {
        std::string expected;
        std::string actual;
        friend bool operator==(const ItemMismatch&, const ItemMismatch&) = default;
    };
    // In the order of the cases.
    using Payload = std::variant<ModuleNotFound, NoConflict, ItemMismatch>;

    static EngineError moduleNotFound(std::string item);
    static EngineError noConflict(std::string item);
    static EngineError itemMismatch(std::string expected, std::string actual);

    Case kind() const noexcept { return static_cast<Case>(payload_.index()); }
    const Payload& payload() const noexcept { return payload_; }

    // The item the error is about: the one asked for with itemMismatch.
    const std::string& item() const noexcept;
    // With itemMismatch, the item asked for and the one the snapshot named;
    // empty for the other cases.
    const std::string& expected() const noexcept;
    const std::string& actual() const noexcept;

    friend bool operator==(const EngineError& a, const EngineError& b) { return a.payload_ == b.payload_; }

private:
    EngineError(Payload payload, std::string description)
        : Error(std::move(description)), payload_(std::move(payload)) {}

    Payload payload_;
};

}  // namespace quillmere
