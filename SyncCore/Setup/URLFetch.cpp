/*
 * Performs one HTTP GET limited in time and size and returns the body; any status but 200 throws,
 * even another success code such as 204.
 */
#include "SyncCore/Setup/URLFetch.hpp"

#include "Platform/HTTPFetch.hpp"
#include "SyncCore/Setup/SetupError.hpp"

namespace quillmere {

std::string fetchOK(const std::string& url, std::size_t maxBytes) {
    HTTPFetch::Options options;
    options.timeout = std::chrono::seconds(15);
    options.maxBytes = maxBytes;
    HTTPFetch::Reply reply = HTTPFetch::get(url, options);
    if (reply.status != 200) {
        throw SetupError::io(url, "HTTP " + std::to_string(reply.status));
    }
    return std::move(reply.body);
}

}  // namespace quillmere
