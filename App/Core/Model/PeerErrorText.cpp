/*
 * Turns a caught exception into text a person can read. SecureError is recognised first and gets a
 * fixed sentence for its kind; any other error is quoted by description, which prefers Error's own
 * text to what(). The exception_ptr overloads rethrow to recover the concrete type, then hand over
 * to the overloads taking a reference.
 */
#include "App/Core/Model/PeerErrorText.hpp"

#include "Platform/Error.hpp"
#include "SyncCore/Secure/SecureError.hpp"

namespace quillmere::PeerErrorText {

std::string message(const std::exception& error, const std::string& reaching) {
    // The cast looks at the dynamic type, so a SecureError caught as a plain std::exception is
    // still recognised. A kind with no case below leaves the switch and is quoted like an ordinary
    // error.
    if (const auto* secure = dynamic_cast<const SecureError*>(&error)) {
        switch (secure->kind()) {
            case SecureError::Case::clockSkew:
                return "The two Macs' clocks are more than 5 minutes apart. Turn on Set time automatically in "
                       "Date & Time on both.";
            case SecureError::Case::badKey:
            case SecureError::Case::tampered:
            case SecureError::Case::malformed:
                return "The reply from the other Mac didn't check out, so nothing was used. Try again on a "
                       "network you trust.";
            case SecureError::Case::badCode:
            case SecureError::Case::confirmMismatch:
                return "The pairing code didn't match. Check the code shown on the other Mac and try again.";
            case SecureError::Case::notQuillmere:
                return "That Mac isn't running Quillmere.";
        }
    }
    return "Couldn't reach " + reaching + ": " + description(error);
}

std::string message(const std::exception_ptr& error, const std::string& reaching) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return message(e, reaching);
    } catch (...) {
    }
    // Reached for a null pointer or a thrown object that isn't a std::exception. In both cases
    // description gives its fallback, so for "Studio" the text is "Couldn't reach Studio: unknown
    // error".
    return "Couldn't reach " + reaching + ": " + description(error);
}

std::string description(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
    return error.what();
}

std::string description(const std::exception_ptr& error) {
    try {
        // Rethrowing a null exception_ptr is undefined, hence the test; null goes straight to the
        // fallback.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return description(e);
    } catch (...) {
    }
    return "unknown error";
}

}  // namespace quillmere::PeerErrorText
