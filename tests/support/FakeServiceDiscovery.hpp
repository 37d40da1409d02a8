#pragma once

#include "Platform/ServiceDiscovery.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::testkit {

// A network the test plays by hand: services appear, resolve and go away when
// the test says so. Handlers run at once on the test's thread (the thread that
// stands for the main thread), as a real backend delivers them there.
class FakeServiceDiscovery final : public ServiceDiscovery {
public:
    FakeServiceDiscovery();

    DiscoveryActivity publish(const ServiceAdvertisement& service) override;
    DiscoveryActivity browse(const std::string& type, const std::string& domain, BrowseHandlers handlers) override;
    DiscoveryActivity resolve(const std::shared_ptr<const NetworkService>& service, std::chrono::milliseconds timeout,
                              std::function<void(const ServiceResolution&)> resolved) override;
    bool isAvailable() const override;
    DiscoveryActivity watchAvailability(std::function<void(bool available)> changed) override;

    // The daemon (or the bus to it) goes away or comes back; watchers hear of
    // a change at once.
    void setAvailable(bool available);

    // Services published and not withdrawn, oldest first.
    std::vector<ServiceAdvertisement> published() const;
    // The type and domain of each browse still running.
    std::vector<std::pair<std::string, std::string>> browsing() const;

    // A service comes into view of every running browse of its type; returns
    // the handle the browses received (a new one each time).
    std::shared_ptr<const NetworkService> appear(const std::string& name,
                                                 const std::string& type = "_quillmere._tcp.",
                                                 const std::string& domain = "local.");
    // A service goes out of view.
    void disappear(const std::string& name, const std::string& type = "_quillmere._tcp.",
                   const std::string& domain = "local.");

    // Completes the running resolution of `service` with `resolution`; false
    // when no resolution of that very handle is running.
    bool answer(const std::shared_ptr<const NetworkService>& service, const ServiceResolution& resolution);
    // Resolutions asked for and neither answered nor released.
    std::size_t runningResolutions() const;
    // The time limit of the latest resolution asked for.
    std::optional<std::chrono::milliseconds> lastResolveTimeout() const;

    // Builds a resolution as a real backend hands it over.
    static ServiceResolution resolution(std::optional<std::string> hostName, const std::vector<std::string>& addresses,
                                        int port, std::optional<ByteBlock> txtRecord);

private:
    struct Network;
    std::shared_ptr<Network> network_;
};

// A TXT record holding only the "id" key, as a peer announces itself.
inline ByteBlock txtWithID(const std::string& id) {
    return ServiceTXTRecord::encode({{"id", ByteBlock(id.begin(), id.end())}});
}

}  // namespace quillmere::testkit
