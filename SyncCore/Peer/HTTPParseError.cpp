/*
 * Pairs each way of refusing a request with its text and its HTTP status; only the malformed case
 * carries a reason besides its name.
 */
#include "SyncCore/Peer/HTTPParseError.hpp"

namespace quillmere {

HTTPParseError HTTPParseError::malformed(std::string reason) {
    // Copies the reason into the text before the next line moves it away.
    std::string text = "malformed(\"" + reason + "\")";
    return HTTPParseError(Case::malformed, {std::move(reason)}, std::move(text));
}

HTTPParseError HTTPParseError::headersTooLarge() {
    return HTTPParseError(Case::headersTooLarge, {}, "headersTooLarge");
}

HTTPParseError HTTPParseError::bodyTooLarge() {
    return HTTPParseError(Case::bodyTooLarge, {}, "bodyTooLarge");
}

HTTPParseError HTTPParseError::unsupportedTransferEncoding() {
    return HTTPParseError(Case::unsupportedTransferEncoding, {}, "unsupportedTransferEncoding");
}

std::int64_t HTTPParseError::status() const noexcept {
    switch (kind()) {
    case Case::malformed: return 400;
    case Case::headersTooLarge: return 431;
    case Case::bodyTooLarge: return 413;
    case Case::unsupportedTransferEncoding: return 501;
    }
    // Reached only if the kind holds a value outside the enumeration.
    return 400;
}

}  // namespace quillmere
