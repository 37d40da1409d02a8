#pragma once

#include "Platform/Error.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>

namespace quillmere {

enum class SetupErrorCase {
    commandLaunchFailed,
    commandFailed,
    unsafeBrewfileEntry,
    appAlreadyInstalled,
    appNotOffered,
    appVerificationFailed,
    appStoreListingNotFound,
    peerUnreachable,
    peerRejected,
    peerProtocol,
    unknownPeer,
    settingsMalformed,
    io,
    homebrewMissing,
    pairingCodeInvalid,
    commandTimedOut,
};

class SetupError final : public ErrorCase<SetupErrorCase> {
public:
    using Case = SetupErrorCase;

    static SetupError commandLaunchFailed(std::string command, std::string reason);
    static SetupError commandFailed(std::string command, std::int32_t status, std::string stderrText);
    static SetupError unsafeBrewfileEntry(std::string entry);
    static SetupError appAlreadyInstalled(std::string path);
    static SetupError appNotOffered(std::string name);
    static SetupError appVerificationFailed(std::string reason);
    static SetupError appStoreListingNotFound(std::string bundleID);
    static SetupError peerUnreachable(std::string host, std::string reason);
    static SetupError peerRejected(std::int64_t status, std::string message);
    static SetupError peerProtocol(std::string detail);
    static SetupError unknownPeer(std::string name);
    static SetupError settingsMalformed(std::string item, std::string reason);
    // `cause`: the system's error behind it, where one is known (see systemCause()).
    static SetupError io(std::string path, std::string reason, std::error_code cause = {});
    static SetupError homebrewMissing();
    static SetupError pairingCodeInvalid();
    // A command that didn't end within `limit` and was ended, with what it
    // started; `command` is its command line as the message shows it.
    static SetupError commandTimedOut(std::string command, std::chrono::milliseconds limit);

    // How long a bound is, for messages: "2 minutes", "30 seconds", "250 ms".
    static std::string durationText(std::chrono::milliseconds limit);

    // The first string payload: command, entry, path, name, reason, bundle identifier,
    // host, message, detail or item, depending on the case.
    const std::string& first() const { return string(0); }
    // The second string payload: reason (launch failure, unreachable peer, settings, io)
    // or the standard error of a failed command.
    const std::string& second() const { return string(1); }
    const std::string& command() const { return string(0); }
    const std::string& stderrText() const { return string(1); }
    std::int64_t status() const { return integer(); }
    // The bound a timed-out command ran out of.
    std::chrono::milliseconds limit() const { return std::chrono::milliseconds(integer()); }

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
