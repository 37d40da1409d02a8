#pragma once

#include "SyncCore/Peer/HTTPRequest.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The reader of one HTTP/1.1 request from the bytes received so far. Only
// origin-form targets, bodies framed by Content-Length, and heads and bodies
// within the given limits are accepted; every refusal is an HTTPParseError.
namespace quillmere::HTTPRequestParser {

inline constexpr std::size_t maxHeaderBytes = 65'536;
inline constexpr std::size_t maxBodyBytes = 1'048'576;
inline constexpr std::string_view headTerminator = "\r\n\r\n";

struct Parsed {
    HTTPRequest request;
    // Head, terminator and body; later bytes are not examined.
    std::size_t consumed = 0;
};

// What earlier calls learnt about a buffer that has only grown since: how far
// the search for the head's end got, and the head once it was read. Lets a
// connection that receives its request in many pieces parse it in time
// proportional to its length. One Progress serves one buffer.
class Progress {
public:
    Progress() = default;

private:
    struct Head {
        std::string method;
        std::string path;
        std::map<std::string, std::string> query;
        std::map<std::string, std::string> headers;
        std::size_t bodyStart = 0;
        std::size_t bodyLength = 0;
    };

    std::size_t searched_ = 0;
    std::optional<Head> head_;

    friend std::optional<Parsed> parse(std::string_view, std::size_t, std::size_t, Progress&);
};

// Nothing while more bytes are needed; the request once head and body are in.
// Throws HTTPParseError. Each call examines the buffer from its first byte.
std::optional<Parsed> parse(std::string_view buffer, std::size_t maxHeaderBytes, std::size_t maxBodyBytes);

// The same answers as the form above, for a buffer that has only been
// appended to since the last call with this `progress`.
std::optional<Parsed> parse(std::string_view buffer, std::size_t maxHeaderBytes, std::size_t maxBodyBytes,
                            Progress& progress);

// A target to its path (before the first "?", not decoded) and its decoded
// query parameters: "+" is a space, percent escapes must form UTF-8; a key
// that fails to decode drops its piece, a value that fails becomes "".
std::pair<std::string, std::map<std::string, std::string>> splitTarget(std::string_view target);

}  // namespace quillmere::HTTPRequestParser
