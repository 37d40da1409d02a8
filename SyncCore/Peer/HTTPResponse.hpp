#pragma once

#include "SyncCore/Peer/HTTPBody.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

// One answer. Every answer closes its connection: the head always ends with
// the body's length and "Connection: close", whatever `headers` says.
struct HTTPResponse {
    using Header = std::pair<std::string, std::string>;

    std::int64_t status = 200;
    // Written in this order; names keep their case; duplicates allowed.
    std::vector<Header> headers;
    HTTPBody body;

    HTTPResponse() = default;
    HTTPResponse(std::int64_t status, std::vector<Header> headers, HTTPBody body)
        : status(status), headers(std::move(headers)), body(std::move(body)) {}

    // Content-Type application/json, then `headers` in order.
    static HTTPResponse json(std::string bytes, std::int64_t status = 200, std::vector<Header> headers = {});
    // {"error":<text>} as compact JSON with Content-Type application/json.
    static HTTPResponse error(std::int64_t status, std::string_view text);

    static std::string_view reason(std::int64_t status);

    std::string serializedHead(std::int64_t contentLength) const;
    std::string serialized() const;

    friend bool operator==(const HTTPResponse&, const HTTPResponse&) = default;
};

}  // namespace quillmere
