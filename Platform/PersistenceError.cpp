/*
 * Builds each kind of persistence error with its readable description and the raw strings behind
 * it, which the class's accessors fetch by position.
 */
#include "Platform/PersistenceError.hpp"

namespace quillmere {

PersistenceError PersistenceError::malformedItemState(std::string message) {
    // The description must be composed before the message is moved into the string list.
    std::string d = "Malformed ItemState document: " + message;
    return PersistenceError(Case::malformedItemState, {std::move(message)}, std::move(d));
}

PersistenceError PersistenceError::malformedConflict(std::string message) {
    std::string d = "Malformed Conflict document: " + message;
    return PersistenceError(Case::malformedConflict, {std::move(message)}, std::move(d));
}

PersistenceError PersistenceError::malformedConfig(std::string message) {
    std::string d = "Malformed config.json: " + message;
    return PersistenceError(Case::malformedConfig, {std::move(message)}, std::move(d));
}

PersistenceError PersistenceError::corruptFile(std::string path) {
    std::string d = "Persisted file at " + path + " is corrupt";
    return PersistenceError(Case::corruptFile, {std::move(path)}, std::move(d));
}

PersistenceError PersistenceError::io(std::string path, std::string underlying, std::error_code cause) {
    std::string d = "I/O error at " + path + ": " + underlying;
    // The order matters: path() reads string 0 and underlying() string 1. The cause is attached
    // afterwards, so it never enters the description.
    PersistenceError error(Case::io, {std::move(path), std::move(underlying)}, std::move(d));
    error.setSystemCause(cause);
    return error;
}

}  // namespace quillmere
