#pragma once

#include "SyncCore/Transports/TransportError.hpp"

#include <optional>
#include <string>

namespace quillmere {

// What the transport tells about published documents.
struct TransportEvent {
    enum class Kind {
        changed,  // the item's document was written or replaced, or is arriving
        removed,  // the item's document is gone
        error,    // the transport hit a problem while watching
    };

    Kind kind = Kind::changed;
    std::string item;                        // changed, removed
    std::optional<TransportError> failure;  // error

    static TransportEvent changed(std::string item) { return {Kind::changed, std::move(item), std::nullopt}; }
    static TransportEvent removed(std::string item) { return {Kind::removed, std::move(item), std::nullopt}; }
    static TransportEvent error(TransportError failure) { return {Kind::error, {}, std::move(failure)}; }

    friend bool operator==(const TransportEvent&, const TransportEvent&) = default;
};

}  // namespace quillmere
