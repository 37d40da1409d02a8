#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quillmere {

// Fetches the body behind an address; may throw. The live form goes out over
// the network, tests and the simulated worlds give their own.
using URLFetch = std::function<std::string(const std::string& url)>;

// The live fetch: a GET with a 15 s time-out whose body may be at most
// `maxBytes`. A status other than 200 throws SetupError::io with the address and
// "HTTP " and the status; a transfer that fails (no network, time-out, a larger
// body) throws HTTPFetch::FetchError with its reason.
std::string fetchOK(const std::string& url, std::size_t maxBytes);

}  // namespace quillmere
