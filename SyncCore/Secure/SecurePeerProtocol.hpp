#pragma once

#include "SyncCore/Model/MachineID.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The shared vocabulary of the sealed peer protocol (the routes under /v2/):
// paths, headers, limits, error words, associated data and identifier checks.
// Both ends build on it so they agree byte for byte. No state, no I/O.
namespace quillmere::SecurePeerProtocol {

inline constexpr std::string_view pairStartPath = "/v2/pair/start";
inline constexpr std::string_view pairFinishPath = "/v2/pair/finish";
inline constexpr std::string_view inventoryPath = "/v2/inventory";

inline constexpr std::string_view machineHeader = "X-Quillmere-Machine";
inline constexpr std::string_view timeHeader = "X-Quillmere-Time";
inline constexpr std::string_view requestHeader = "X-Quillmere-Request";

// Largest accepted difference, in seconds, between a request's time and the server's clock.
inline constexpr std::int64_t maxSkew = 300;
// How long a used request identifier is remembered, at least (seconds).
inline constexpr double replayWindow = 600.0;
inline constexpr std::size_t requestIDBytes = 16;

// The largest request time the server reads: 2^40 − 1.
inline constexpr std::int64_t maxRequestTime = (std::int64_t{1} << 40) - 1;

inline constexpr std::string_view clockError = "clock";
inline constexpr std::string_view replayError = "replay";
inline constexpr std::string_view notPairedError = "not paired";
inline constexpr std::string_view busyError = "busy";

// "POST /v2/inventory|<machine>|<time>|<requestID>", the time in canonical decimal.
std::string requestAAD(const MachineID& machine, std::int64_t time, std::string_view requestID);
// "reply|<time>|<requestID>".
std::string replyAAD(std::int64_t time, std::string_view requestID);

// 1 to 128 bytes of UTF-8 without "|": the only form in which a peer's
// identifier may enter associated data, a key-store entry or a log line.
bool isMachineID(std::string_view text);
// Exactly 32 characters 0-9 and a-f.
bool isRequestID(std::string_view text);

// Bytes from the system's cryptographically secure random source.
std::string randomBytes(std::size_t count);
// Lower-case hexadecimal, two digits per byte.
std::string hex(std::string_view bytes);

// ASCII digits without leading zeros, "-" only for a negative value, never "+".
std::string canonicalDecimal(std::int64_t value);

// An optional single "+" or "-" and one or more ASCII digits, nothing else,
// within the signed 64-bit range; nothing otherwise.
std::optional<std::int64_t> readSignedDecimal(std::string_view text);

// A request time as the X-Quillmere-Time header carries it: a signed decimal
// (leading zeros and "+" accepted) from 0 through 2^40 − 1; nothing otherwise.
std::optional<std::int64_t> readRequestTime(std::string_view text);

}  // namespace quillmere::SecurePeerProtocol
