#pragma once

#include "App/Core/Discovery/DiscoveredMac.hpp"
#include "Platform/ServiceDiscovery.hpp"
#include "SyncCore/Model/MachineID.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillmere {

// Finds the other copies of Quillmere on the local network and makes this one
// findable: publishes this Mac's peer server as a "_quillmere._tcp." service
// whose TXT record carries the machine identifier under "id", browses for the
// same type, resolves each service found to an address, and after every change
// hands the whole list, sorted by name, to one handler.
//
// Confined to the thread that creates it (the main thread): the backend must
// deliver its events there. This Mac's own service is listed like any other;
// the model drops it by machine identifier.
class Bonjour {
public:
    static constexpr const char* serviceType = "_quillmere._tcp.";
    static constexpr const char* serviceDomain = "local.";
    static constexpr auto resolveTimeout = std::chrono::seconds(10);

    Bonjour(MachineID machineID, std::shared_ptr<ServiceDiscovery> backend);
    ~Bonjour();
    Bonjour(const Bonjour&) = delete;
    Bonjour& operator=(const Bonjour&) = delete;

    // Publishes this Mac under `name` on `port` and starts browsing; every list
    // goes to `onChange` from now on (replacing an earlier handler). Never fails.
    void start(const std::string& name, std::uint16_t port,
               std::function<void(const std::vector<DiscoveredMac>&)> onChange);

    // Whether discovery can work now (the system's discovery service is
    // there), and every later change of it, on this object's thread, while
    // the object lives.
    bool available() const { return backend_->isAvailable(); }
    void watchAvailability(std::function<void(bool available)> changed);

    // The first IPv4 address of the blocks, in their order, that is not
    // link-local (169.254.x.x); IPv6 addresses are never chosen.
    static std::optional<std::string> ipv4(const std::vector<ByteBlock>& addresses);

    // What has been resolved and not lost, sorted by name, as the handler gets it.
    std::vector<DiscoveredMac> currentList() const;
    // Services found and not (yet) resolved.
    std::size_t unresolvedCount() const { return resolving_.size(); }

private:
    struct Pending {
        std::shared_ptr<const NetworkService> service;
        DiscoveryActivity resolution;
    };

    void found(std::shared_ptr<const NetworkService> service);
    void resolved(const std::shared_ptr<const NetworkService>& service, const ServiceResolution& resolution);
    void lost(const NetworkService& service);
    void report() const;
    void assertOnOwnThread() const;

    MachineID machineID_;
    std::shared_ptr<ServiceDiscovery> backend_;
    DiscoveryActivity advertiser_;
    DiscoveryActivity browser_;
    DiscoveryActivity availability_;
    std::vector<Pending> resolving_;
    std::map<std::string, DiscoveredMac> found_;
    std::function<void(const std::vector<DiscoveredMac>&)> onChange_;
    std::thread::id ownThread_;
    // Handlers check this before touching the object: an event can be on its
    // way to the main thread when the object goes.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmere
