/*
 * Stores header names in lower case and looks them up the same way, so the caller's spelling
 * doesn't matter.
 */
#include "SyncCore/Peer/HTTPRequest.hpp"

#include "Platform/UnicodeText.hpp"
#include "Platform/UnicodeScalars.hpp"

namespace quillmere {

HTTPRequest::HTTPRequest(std::string method, std::string path, std::map<std::string, std::string> query,
                         const std::map<std::string, std::string>& headers, std::string body)
    : method(std::move(method)), path(std::move(path)), query(std::move(query)), body(std::move(body)) {
    // The map yields names in byte order, so of "Host" and "host" the second is stored last and
    // its value stays.
    for (const auto& [name, value] : headers) this->headers[UnicodeText::lowercased(name)] = value;
}

std::optional<std::string> HTTPRequest::header(std::string_view name) const {
    const auto found = headers.find(UnicodeText::lowercased(name));
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

}  // namespace quillmere
