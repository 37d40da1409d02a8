#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// One request as the peer server received it. Bytes are carried in std::string.
struct HTTPRequest {
    std::string method;
    // The target up to its first "?", never percent-decoded.
    std::string path;
    std::map<std::string, std::string> query;
    // Lower-case names; repeated headers already joined with ", ".
    std::map<std::string, std::string> headers;
    std::string body;

    HTTPRequest() = default;
    // Header names are lower-cased; names that differ only in case become one
    // entry, the later value winning.
    HTTPRequest(std::string method, std::string path, std::map<std::string, std::string> query,
                const std::map<std::string, std::string>& headers, std::string body);

    // The value of the header `name`, in any case.
    std::optional<std::string> header(std::string_view name) const;

    friend bool operator==(const HTTPRequest&, const HTTPRequest&) = default;
};

}  // namespace quillmere
