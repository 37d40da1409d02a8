#pragma once

#include "App/Core/Services/MainExecutor.hpp"
#include "Platform/Logger.hpp"
#include "Platform/ServiceDiscovery.hpp"

#include <memory>

namespace quillmere {

// The discovery backend of the running app: the system's mDNS daemon, with
// every event delivered on the main thread through `main` (which must outlive
// the backend). Without the daemon or the system bus the app runs on, finding
// nothing; one log line says why.
std::shared_ptr<ServiceDiscovery> liveServiceDiscovery(MainExecutor& main, Logger logger);

}  // namespace quillmere
