/*
 * Builds the errors of the setup code, one factory per case. Each factory composes the readable
 * message first, then hands the case, its string payloads and, for some cases, a number to the
 * shared base. The order of the strings matters, because the accessors read them by position. The
 * single number slot holds an exit status, a peer's status or a time limit in milliseconds, so its
 * meaning depends on the case.
 */
#include "SyncCore/Setup/SetupError.hpp"

#include "Platform/UnicodeText.hpp"

namespace quillmere {

SetupError SetupError::commandLaunchFailed(std::string command, std::string reason) {
    // The message must be composed before the next statement moves the strings away; the other
    // factories with arguments follow the same order.
    std::string d = "couldn't run " + command + ": " + reason;
    return SetupError(Case::commandLaunchFailed, {std::move(command), std::move(reason)}, std::move(d));
}

SetupError SetupError::commandFailed(std::string command, std::int32_t status, std::string stderrText) {
    std::string d = command + " exited with status " + std::to_string(status);
    // Only the message uses the trimmed text; the payload keeps the standard error as it came.
    // Blank output leaves the message at "exited with status 1", with no dangling colon.
    const std::string trimmed = UnicodeText::trimWhitespace(stderrText);
    if (!trimmed.empty()) {
        d += ": " + trimmed;
    }
    return SetupError(Case::commandFailed, {std::move(command), std::move(stderrText)}, std::move(d), status);
}

SetupError SetupError::unsafeBrewfileEntry(std::string entry) {
    std::string d = "'" + entry + "' isn't a plain Homebrew install line, so it was not installed";
    return SetupError(Case::unsafeBrewfileEntry, {std::move(entry)}, std::move(d));
}

SetupError SetupError::appAlreadyInstalled(std::string path) {
    std::string d = path + " is already installed";
    return SetupError(Case::appAlreadyInstalled, {std::move(path)}, std::move(d));
}

SetupError SetupError::appNotOffered(std::string name) {
    std::string d = "the other Mac doesn't offer '" + name + "'";
    return SetupError(Case::appNotOffered, {std::move(name)}, std::move(d));
}

SetupError SetupError::appVerificationFailed(std::string reason) {
    std::string d = "the copied app failed verification: " + reason;
    return SetupError(Case::appVerificationFailed, {std::move(reason)}, std::move(d));
}

SetupError SetupError::appStoreListingNotFound(std::string bundleID) {
    std::string d = "no App Store listing found for " + bundleID;
    return SetupError(Case::appStoreListingNotFound, {std::move(bundleID)}, std::move(d));
}

SetupError SetupError::peerUnreachable(std::string host, std::string reason) {
    std::string d = "can't reach " + host + ": " + reason;
    return SetupError(Case::peerUnreachable, {std::move(host), std::move(reason)}, std::move(d));
}

SetupError SetupError::peerRejected(std::int64_t status, std::string message) {
    std::string d = "the other Mac refused the request (" + std::to_string(status) + "): " + message;
    return SetupError(Case::peerRejected, {std::move(message)}, std::move(d), status);
}

SetupError SetupError::peerProtocol(std::string detail) {
    std::string d = "unexpected reply from the other Mac: " + detail;
    return SetupError(Case::peerProtocol, {std::move(detail)}, std::move(d));
}

SetupError SetupError::unknownPeer(std::string name) {
    std::string d = "no paired Mac called '" + name + "'";
    return SetupError(Case::unknownPeer, {std::move(name)}, std::move(d));
}

SetupError SetupError::settingsMalformed(std::string item, std::string reason) {
    std::string d = item + " settings couldn't be compared: " + reason;
    return SetupError(Case::settingsMalformed, {std::move(item), std::move(reason)}, std::move(d));
}

SetupError SetupError::io(std::string path, std::string reason, std::error_code cause) {
    std::string d = path + ": " + reason;
    SetupError error(Case::io, {std::move(path), std::move(reason)}, std::move(d));
    // The cause is attached after construction and takes no part in the message.
    error.setSystemCause(cause);
    return error;
}

SetupError SetupError::homebrewMissing() {
    return SetupError(Case::homebrewMissing, {}, "Homebrew isn't installed on this Mac");
}

SetupError SetupError::pairingCodeInvalid() {
    return SetupError(Case::pairingCodeInvalid, {}, "the pairing code is wrong or has expired");
}

SetupError SetupError::commandTimedOut(std::string command, std::chrono::milliseconds limit) {
    std::string d = command + " didn't finish within " + durationText(limit) + ", so it was ended";
    // The limit is stored as a count of milliseconds, which limit() turns back into a duration.
    return SetupError(Case::commandTimedOut, {std::move(command)}, std::move(d), limit.count());
}

std::string SetupError::durationText(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    auto counted = [](std::int64_t n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    // A larger unit is used only when it divides evenly: 120000 reads "2 minutes", 90000 "90
    // seconds" and 1500 "1500 ms". Zero divides evenly by everything, so the check for a positive
    // count makes it "0 ms" rather than "0 minutes".
    if (count > 0 && count % 60000 == 0) return counted(count / 60000, "minute");
    if (count > 0 && count % 1000 == 0) return counted(count / 1000, "second");
    return std::to_string(count) + " ms";
}

}  // namespace quillmere
