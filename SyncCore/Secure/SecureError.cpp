/*
 * Pairs each case of the sealed protocol's error with the text that names it in logs; the
 * factories differ only in that clockSkew also carries a number.
 */
#include "SyncCore/Secure/SecureError.hpp"

#include <string>

namespace quillmere {

SecureError SecureError::clockSkew(std::int64_t seconds) {
    // The number goes in twice: -90 reads as "clockSkew(seconds: -90)" in the text, and seconds()
    // returns it.
    return SecureError(Case::clockSkew, {}, "clockSkew(seconds: " + std::to_string(seconds) + ")", seconds);
}
SecureError SecureError::badKey() { return SecureError(Case::badKey, {}, "badKey"); }
SecureError SecureError::badCode() { return SecureError(Case::badCode, {}, "badCode"); }
SecureError SecureError::confirmMismatch() { return SecureError(Case::confirmMismatch, {}, "confirmMismatch"); }
SecureError SecureError::tampered() { return SecureError(Case::tampered, {}, "tampered"); }
SecureError SecureError::malformed() { return SecureError(Case::malformed, {}, "malformed"); }
SecureError SecureError::notQuillmere() { return SecureError(Case::notQuillmere, {}, "notQuillmere"); }

}  // namespace quillmere
