/*
 * Builds engine errors that carry a typed payload together with a finished description, and reads
 * the item names back out of the payload. item() answers for each case, while expected() and
 * actual() hold text just for a mismatch.
 */
#include "SyncCore/Engine/EngineError.hpp"

#include <type_traits>

namespace quillmere {

namespace {

// Has static lifetime because expected() and actual() return references, which must not point to a
// temporary.
const std::string kNone;

}  // namespace

EngineError EngineError::moduleNotFound(std::string item) {
    // The description is built first, since the next line moves the name into the payload.
    std::string d = "No module is registered for enabled item '" + item + "'";
    return EngineError(ModuleNotFound{std::move(item)}, std::move(d));
}

EngineError EngineError::noConflict(std::string item) {
    std::string d = "Item '" + item + "' has no open conflict to resolve";
    return EngineError(NoConflict{std::move(item)}, std::move(d));
}

EngineError EngineError::itemMismatch(std::string expected, std::string actual) {
    std::string d = "Pulled snapshot for '" + actual + "' while asking for '" + expected + "'";
    return EngineError(ItemMismatch{std::move(expected), std::move(actual)}, std::move(d));
}

const std::string& EngineError::item() const noexcept {
    return std::visit(
        [](const auto& payload) -> const std::string& {
            // Only the matching branch is compiled for each payload type, so a payload needs just
            // the member its branch reads. A mismatch answers with the item that was asked for.
            if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, ItemMismatch>) {
                return payload.expected;
            } else {
                return payload.item;
            }
        },
        payload_);
}

const std::string& EngineError::expected() const noexcept {
    const auto* mismatch = std::get_if<ItemMismatch>(&payload_);
    return mismatch ? mismatch->expected : kNone;
}

const std::string& EngineError::actual() const noexcept {
    const auto* mismatch = std::get_if<ItemMismatch>(&payload_);
    return mismatch ? mismatch->actual : kNone;
}

}  // namespace quillmere
