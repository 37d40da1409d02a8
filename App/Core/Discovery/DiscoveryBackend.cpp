/*
 * Creates the Avahi discovery backend and hands it a function that posts tasks to the main
 * executor.
 */
#include "App/Core/Discovery/DiscoveryBackend.hpp"

#include "Platform/AvahiServiceDiscovery.hpp"

namespace quillmere {

std::shared_ptr<ServiceDiscovery> liveServiceDiscovery(MainExecutor& main, Logger logger) {
    // The lambda holds `main` by reference and so does not keep it alive.
    return std::make_shared<AvahiServiceDiscovery>(
        [&main](std::function<void()> task) { main.post(std::move(task)); }, std::move(logger));
}

}  // namespace quillmere
