/*
 * Builds each transport error from its case, one string kept for the accessors and a readable
 * description.
 */
#include "SyncCore/Transports/TransportError.hpp"

namespace quillmere {

TransportError TransportError::notFound(std::string item) {
    // The description is built first because the next line moves the item away. The other
    // factories keep the same order, or their text would lose the name or message.
    std::string d = "Transport has no snapshot for item '" + item + "'";
    return TransportError(Case::notFound, {std::move(item)}, std::move(d));
}

TransportError TransportError::corrupt(std::string item) {
    std::string d = "Transport document for item '" + item + "' is corrupt";
    return TransportError(Case::corrupt, {std::move(item)}, std::move(d));
}

TransportError TransportError::downloadTimedOut(std::string item) {
    std::string d = "Timed out waiting for item '" + item + "' to download";
    return TransportError(Case::downloadTimedOut, {std::move(item)}, std::move(d));
}

TransportError TransportError::io(std::string message) {
    std::string d = "Transport I/O error: " + message;
    return TransportError(Case::io, {std::move(message)}, std::move(d));
}

}  // namespace quillmere
