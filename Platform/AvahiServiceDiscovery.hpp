#pragma once

#include "Platform/Logger.hpp"
#include "Platform/ServiceDiscovery.hpp"

#include <memory>

namespace quillmere {

// Service discovery through avahi-daemon, reached over the system D-Bus with
// Avahi's client library. The library's own thread runs every Avahi callback;
// events reach the caller only through the delivery function.
//
// Without a reachable daemon the object still works, discovering nothing: it
// logs one line saying so and picks up (publishing and browsing again) when a
// daemon appears. When the daemon goes away, every service it had reported is
// reported as removed.
//
// A publication whose name is taken, by another host or by another copy on
// this computer, is announced under the next free name ("Name #2", "Name #3")
// and keeps that name for as long as it is held.
class AvahiServiceDiscovery final : public ServiceDiscovery {
public:
    AvahiServiceDiscovery(Delivery deliver, Logger logger);
    ~AvahiServiceDiscovery() override;
    AvahiServiceDiscovery(const AvahiServiceDiscovery&) = delete;
    AvahiServiceDiscovery& operator=(const AvahiServiceDiscovery&) = delete;

    DiscoveryActivity publish(const ServiceAdvertisement& service) override;
    DiscoveryActivity browse(const std::string& type, const std::string& domain, BrowseHandlers handlers) override;
    DiscoveryActivity resolve(const std::shared_ptr<const NetworkService>& service, std::chrono::milliseconds timeout,
                              std::function<void(const ServiceResolution&)> resolved) override;

    // Whether the daemon answers at the moment.
    bool isRunning() const;
    bool isAvailable() const override { return isRunning(); }
    DiscoveryActivity watchAvailability(std::function<void(bool available)> changed) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quillmere
