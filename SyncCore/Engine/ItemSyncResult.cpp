/*
 * Picks the outcome or the error out of a pass's two variants, giving nothing or null where the
 * other alternative is held.
 */
#include "SyncCore/Engine/ItemSyncResult.hpp"

namespace quillmere {

std::optional<RemoteOutcome> ItemSyncResult::remoteOutcome() const {
    if (const auto* outcome = std::get_if<RemoteOutcome>(&remote)) return *outcome;
    return std::nullopt;
}

std::optional<LocalOutcome> ItemSyncResult::localOutcome() const {
    // The optional has to be filled before the variant inside it can be looked at.
    if (!local) return std::nullopt;
    if (const auto* outcome = std::get_if<LocalOutcome>(&*local)) return *outcome;
    return std::nullopt;
}

std::exception_ptr ItemSyncResult::error() const {
    if (const auto* failure = std::get_if<std::exception_ptr>(&remote)) return *failure;
    if (local) {
        if (const auto* failure = std::get_if<std::exception_ptr>(&*local)) return *failure;
    }
    return nullptr;
}

}  // namespace quillmere
