#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace quillmere {

enum class InventoryDecodingErrorCase {
    // The bytes are not JSON, or a value breaks the inventory's rules.
    dataCorrupted,
    // A required member is missing.
    keyNotFound,
    // A required member is null.
    valueNotFound,
    // A value has the wrong JSON kind.
    typeMismatch,
};

// Why a received inventory document could not be read. The whole document is
// refused; `codingPath` names where the reader stood ("apps[2].root"; empty
// for the document itself).
class InventoryDecodingError final : public ErrorCase<InventoryDecodingErrorCase> {
public:
    using Case = InventoryDecodingErrorCase;

    // `readerDescription` is the JSON reader's own text.
    static InventoryDecodingError notJSON(std::string readerDescription);
    static InventoryDecodingError keyNotFound(std::string codingPath, std::string key);
    static InventoryDecodingError valueNotFound(std::string codingPath, std::string expected);
    static InventoryDecodingError typeMismatch(std::string codingPath, std::string expected, std::string found);
    static InventoryDecodingError invalidRawValue(std::string codingPath, std::string what, std::string value);
    static InventoryDecodingError invalidDate(std::string codingPath, std::string value);
    static InventoryDecodingError invalidSourceKeys(std::string codingPath);

    const std::string& codingPath() const { return string(0); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
