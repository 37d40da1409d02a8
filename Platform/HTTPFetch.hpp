#pragma once

#include "Platform/Error.hpp"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Outgoing HTTP GET requests, backed by libcurl. Only http and https addresses
// are fetched; a redirect never leaves https for http.
namespace quillmere::HTTPFetch {

struct Options {
    // Time allowed for connecting, and the longest stretch without any data
    // arriving once connected (the slow transfer is cut off, the fast one never).
    std::chrono::milliseconds timeout{15'000};
    // A body larger than this is a failed fetch, whether announced or streamed.
    std::size_t maxBytes = 8u << 20;
};

struct Reply {
    long status = 0;
    std::string body;
};

// A transfer that did not complete: bad address, refused or lost connection,
// time-out, oversized body. The text is the reason for people.
class FetchError : public Error {
public:
    explicit FetchError(std::string reason) : Error(std::move(reason)) {}
};

// The body was larger than the caller's limit.
class ReplyTooLarge : public FetchError {
public:
    using FetchError::FetchError;
};

// One POST's answer: the status, the headers with lower-cased names (a repeated
// name keeps its last value), and the body.
struct PostReply {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of a header by its lower-case name.
    const std::string* header(std::string_view lowerCaseName) const;
};

// Posts `body` to a plain http address with "Content-Type:
// application/octet-stream" and then `headers` in order. The peer protocol's
// client: no proxy is ever consulted, no redirect followed, no
// "Expect: 100-continue" sent, and `options.timeout` bounds the whole request.
// Thread-safe. Throws FetchError (ReplyTooLarge past `options.maxBytes`).
PostReply post(const std::string& url, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers, const Options& options);

// Fetches the address and returns the HTTP status with the body, whatever the
// status. Thread-safe. Throws FetchError.
Reply get(const std::string& url, const Options& options = {});

// The text of a query component with every byte outside the unreserved set of
// RFC 3986 (letters, digits, "-", ".", "_", "~") written as %XX, so that "+",
// "&", "=" and "#" keep their meaning as data.
std::string percentEncode(std::string_view text);

}  // namespace quillmere::HTTPFetch
