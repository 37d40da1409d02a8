/*
 * Each factory builds a readable message and passes it on with a case and the list of strings that
 * belong to it. The coding path always goes first in that list, because codingPath() reads string
 * 0. Three different faults share the dataCorrupted case besides unreadable JSON, so only their
 * message and strings tell them apart.
 */
#include "SyncCore/Setup/Inventory/InventoryDecodingError.hpp"

namespace quillmere {

namespace {

// An empty path stands for the document itself, so a missing top-level "apps" reads: No member
// "apps" in the inventory.
std::string where(const std::string& codingPath) {
    return codingPath.empty() ? std::string("the inventory") : codingPath;
}

}  // namespace

InventoryDecodingError InventoryDecodingError::notJSON(std::string readerDescription) {
    // Copied before the parameter is moved into the list, since the same text serves as both
    // detail and message. The empty string in front keeps the path slot filled.
    std::string d = readerDescription;
    return InventoryDecodingError(Case::dataCorrupted, {std::string(), std::move(readerDescription)}, std::move(d));
}

InventoryDecodingError InventoryDecodingError::keyNotFound(std::string codingPath, std::string key) {
    std::string d = "No member \"" + key + "\" in " + where(codingPath);
    return InventoryDecodingError(Case::keyNotFound, {std::move(codingPath), std::move(key)}, std::move(d));
}

InventoryDecodingError InventoryDecodingError::valueNotFound(std::string codingPath, std::string expected) {
    std::string d = "Expected " + expected + " at " + where(codingPath) + " but found null";
    return InventoryDecodingError(Case::valueNotFound, {std::move(codingPath), std::move(expected)}, std::move(d));
}

InventoryDecodingError InventoryDecodingError::typeMismatch(std::string codingPath, std::string expected,
                                                            std::string found) {
    // The message must be complete before the next statement moves its parts away. With
    // "apps[2].root", "a string" and "an integer" it reads: Expected a string at apps[2].root but
    // found an integer.
    std::string d = "Expected " + expected + " at " + where(codingPath) + " but found " + found;
    return InventoryDecodingError(Case::typeMismatch, {std::move(codingPath), std::move(expected), std::move(found)},
                                  std::move(d));
}

InventoryDecodingError InventoryDecodingError::invalidRawValue(std::string codingPath, std::string what,
                                                               std::string value) {
    std::string d = "Unknown " + what + " \"" + value + "\" at " + where(codingPath);
    return InventoryDecodingError(Case::dataCorrupted, {std::move(codingPath), std::move(value)}, std::move(d));
}

InventoryDecodingError InventoryDecodingError::invalidDate(std::string codingPath, std::string value) {
    std::string d = "Expected a date-time with whole seconds and a time zone at " + where(codingPath) + " but found \"" +
                    value + "\"";
    return InventoryDecodingError(Case::dataCorrupted, {std::move(codingPath), std::move(value)}, std::move(d));
}

InventoryDecodingError InventoryDecodingError::invalidSourceKeys(std::string codingPath) {
    return InventoryDecodingError(Case::dataCorrupted, {std::move(codingPath)},
                                  "Invalid number of keys found, expected one.");
}

}  // namespace quillmere
