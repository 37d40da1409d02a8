#include "SyncCore/Engine/EngineError.hpp"

namespace quillmere {

EngineError EngineError::moduleNotFound(std::string item) {
    std::string d = "No module is registered for enabled item '" + item + "'";
    return EngineError(Case::moduleNotFound, {std::move(item)}, std::move(d));
}

EngineError EngineError::noConflict(std::string item) {
    std::string d = "Item '" + item + "' has no open conflict to resolve";
    return EngineError(Case::noConflict, {std::move(item)}, std::move(d));
}

EngineError EngineError::itemMismatch(std::string expected, std::string actual) {
    std::string d = "Pulled snapshot for '" + actual + "' while asking for '" + expected + "'";
    return EngineError(Case::itemMismatch, {std::move(expected), std::move(actual)}, std::move(d));
}

}  // namespace quillmere
