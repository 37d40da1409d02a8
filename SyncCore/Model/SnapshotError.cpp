/*
 * Turns failures of the snapshot model into SnapshotError values that hold a case, the raw strings
 * behind it and a readable description. The order of those strings matters, because the accessors
 * in the header read them by position.
 */
#include "SyncCore/Model/SnapshotError.hpp"

#include <charconv>
#include <cmath>

namespace quillmere {

std::string shortestDoubleText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // With no precision given, to_chars writes the fewest digits that read back as the same
    // double, so 0.1 gives 0.1. That takes at most 24 characters, and no terminator is added,
    // hence the end pointer below.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

SnapshotError SnapshotError::nonFiniteNumber(double number) {
    return SnapshotError(Case::nonFiniteNumber, {},
                         "JSONValue cannot represent a non-finite number: " + shortestDoubleText(number), 0,
                         number);
}

SnapshotError SnapshotError::malformedJSON(std::string message) {
    std::string d = "Malformed JSON: " + message;
    return SnapshotError(Case::malformedJSON, {std::move(message)}, std::move(d));
}

SnapshotError SnapshotError::malformedSnapshot(std::string message) {
    std::string d = "Malformed Snapshot document: " + message;
    return SnapshotError(Case::malformedSnapshot, {std::move(message)}, std::move(d));
}

SnapshotError SnapshotError::hashMismatch(std::string expected, std::string actual) {
    // Built before the return, which moves both strings away; expected must stay at position 0 and
    // actual at 1.
    std::string d = "Snapshot hash mismatch: expected " + expected + ", computed " + actual;
    return SnapshotError(Case::hashMismatch, {std::move(expected), std::move(actual)}, std::move(d));
}

SnapshotError SnapshotError::invalidItemName(std::string name) {
    std::string d = "Invalid item name '" + name + "': must match ^[a-z0-9][a-z0-9._-]{0,63}$";
    return SnapshotError(Case::invalidItemName, {std::move(name)}, std::move(d));
}

}  // namespace quillmere
