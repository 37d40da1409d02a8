/*
 * Builds answers and turns them into the bytes sent. An error text becomes a JSON object and goes
 * through the same path as other JSON answers. Serializing writes the status line, the permitted
 * headers in their order, then the length and the closing header, and last the body.
 */
#include "SyncCore/Peer/HTTPResponse.hpp"

#include "Platform/UnicodeText.hpp"
#include "Platform/UnicodeScalars.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"

namespace quillmere {

namespace {

// Replaces CR and LF one for one with spaces, so a name or value can't end its line early and
// start another header.
std::string withoutLineBreaks(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

HTTPResponse HTTPResponse::json(std::string bytes, std::int64_t status, std::vector<Header> headers) {
    std::vector<Header> all;
    all.reserve(headers.size() + 1);
    all.emplace_back("Content-Type", "application/json");
    // A Content-Type among the caller's headers is added as a second one; it doesn't replace the
    // first.
    for (Header& header : headers) all.push_back(std::move(header));
    return HTTPResponse(status, std::move(all), HTTPBody::data(std::move(bytes)));
}

HTTPResponse HTTPResponse::error(std::int64_t status, std::string_view text) {
    JSONObject object;
    // Encoding the text as a JSON value keeps quotes and backslashes in it from breaking the
    // object.
    object.set("error", JSONValue(text));
    return json(CanonicalJSON::encode(JSONValue(std::move(object))), status);
}

std::string_view HTTPResponse::reason(std::int64_t status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // Keeps the status line complete for a code not listed above.
    default: return "Status";
    }
}

// The length comes from the caller and isn't compared with the body; serialized() passes the
// body's size in bytes.
std::string HTTPResponse::serializedHead(std::int64_t contentLength) const {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
    head += reason(status);
    head += "\r\n";
    for (const auto& [name, value] : headers) {
        // The server alone frames the answer: these three would contradict it.
        const std::string lower = UnicodeScalars::isValidUTF8(name) ? UnicodeText::lowercased(name) : name;
        // The comparison is on the lower-case name, so "CONNECTION" is dropped too. A name that
        // isn't UTF-8 is compared as it stands.
        if (lower == "content-length" || lower == "connection" || lower == "transfer-encoding") continue;
        head += withoutLineBreaks(name);
        head += ": ";
        head += withoutLineBreaks(value);
        head += "\r\n";
    }
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    // The second line break is the empty line that ends the head, so nothing but the body may
    // follow.
    head += "Connection: close\r\n\r\n";
    return head;
}

std::string HTTPResponse::serialized() const {
    std::string bytes = serializedHead(static_cast<std::int64_t>(body.bytes.size()));
    bytes += body.bytes;
    return bytes;
}

}  // namespace quillmere
