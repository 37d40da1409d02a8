/*
 * Imitates service discovery in memory: each request stores its data or handlers in a shared
 * Network under a fresh id, and the returned DiscoveryActivity holds the function that erases that
 * entry. Nothing happens on its own. A test calls appear, disappear, answer or setAvailable, which
 * run the matching stored handlers on the calling thread before returning. Publishing isn't linked
 * to browsing, so a browser hears of a service only through appear. There is no lock, so calls
 * from several threads must be ordered by the caller.
 */
#include "tests/support/FakeServiceDiscovery.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace quillmere::testkit {

struct FakeServiceDiscovery::Network {
    // One counter serves all four maps, and since ids only grow, walking a map goes from the
    // oldest entry still there to the newest.
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, ServiceAdvertisement> publications;
    struct Browse {
        std::string type;
        std::string domain;
        BrowseHandlers handlers;
    };
    std::map<std::uint64_t, Browse> browses;
    struct Resolution {
        std::shared_ptr<const NetworkService> service;
        std::function<void(const ServiceResolution&)> resolved;
    };
    std::map<std::uint64_t, Resolution> resolutions;
    std::optional<std::chrono::milliseconds> lastTimeout;
    bool available = true;
    std::map<std::uint64_t, std::function<void(bool)>> availabilityWatchers;
};

FakeServiceDiscovery::FakeServiceDiscovery() : network_(std::make_shared<Network>()) {}

DiscoveryActivity FakeServiceDiscovery::publish(const ServiceAdvertisement& service) {
    const auto id = network_->nextID++;
    network_->publications.emplace(id, service);
    // The activity must not keep the Network alive: once that is gone, lock() gives null and the
    // erase is skipped. The other activities below work the same way.
    std::weak_ptr<Network> weak = network_;
    return DiscoveryActivity([weak, id] {
        if (auto network = weak.lock()) network->publications.erase(id);
    });
}

bool FakeServiceDiscovery::isAvailable() const { return network_->available; }

DiscoveryActivity FakeServiceDiscovery::watchAvailability(std::function<void(bool)> changed) {
    const auto id = network_->nextID++;
    network_->availabilityWatchers.emplace(id, std::move(changed));
    std::weak_ptr<Network> weak = network_;
    return DiscoveryActivity([weak, id] {
        if (auto network = weak.lock()) network->availabilityWatchers.erase(id);
    });
}

void FakeServiceDiscovery::setAvailable(bool available) {
    if (network_->available == available) return;
    network_->available = available;
    // A copy, because a watcher may add or remove watchers while this runs, and erasing the
    // current entry would invalidate the iterator. One removed midway is still called for this
    // change; one added midway isn't.
    const auto watchers = network_->availabilityWatchers;
    for (const auto& [id, watcher] : watchers) watcher(available);
}

DiscoveryActivity FakeServiceDiscovery::browse(const std::string& type, const std::string& domain,
                                               BrowseHandlers handlers) {
    const auto id = network_->nextID++;
    network_->browses.emplace(id, Network::Browse{type, domain, std::move(handlers)});
    std::weak_ptr<Network> weak = network_;
    return DiscoveryActivity([weak, id] {
        if (auto network = weak.lock()) network->browses.erase(id);
    });
}

DiscoveryActivity FakeServiceDiscovery::resolve(const std::shared_ptr<const NetworkService>& service,
                                                std::chrono::milliseconds timeout,
                                                std::function<void(const ServiceResolution&)> resolved) {
    const auto id = network_->nextID++;
    network_->resolutions.emplace(id, Network::Resolution{service, std::move(resolved)});
    // Only recorded for tests to read: no timer runs, so an unanswered resolution stays until its
    // entry is erased.
    network_->lastTimeout = timeout;
    std::weak_ptr<Network> weak = network_;
    return DiscoveryActivity([weak, id] {
        if (auto network = weak.lock()) network->resolutions.erase(id);
    });
}

std::vector<ServiceAdvertisement> FakeServiceDiscovery::published() const {
    std::vector<ServiceAdvertisement> list;
    for (const auto& [id, ad] : network_->publications) list.push_back(ad);
    return list;
}

std::vector<std::pair<std::string, std::string>> FakeServiceDiscovery::browsing() const {
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& [id, browse] : network_->browses) list.emplace_back(browse.type, browse.domain);
    return list;
}

std::shared_ptr<const NetworkService> FakeServiceDiscovery::appear(const std::string& name, const std::string& type,
                                                                   const std::string& domain) {
    auto service = std::make_shared<const NetworkService>(NetworkService{name, type, domain});
    // Handlers may start or stop browses: work on a copy of who is listening.
    std::vector<std::function<void(std::shared_ptr<const NetworkService>)>> listeners;
    for (const auto& [id, browse] : network_->browses) {
        if (browse.type == type && browse.domain == domain && browse.handlers.found) {
            listeners.push_back(browse.handlers.found);
        }
    }
    // Listeners and the caller get the same pointer, which matters later because answer compares
    // pointers.
    for (const auto& listener : listeners) listener(service);
    return service;
}

void FakeServiceDiscovery::disappear(const std::string& name, const std::string& type, const std::string& domain) {
    // Built just for this call, so a handler that needs the service later must copy it. No earlier
    // appear is required.
    const NetworkService service{name, type, domain};
    std::vector<std::function<void(const NetworkService&)>> listeners;
    for (const auto& [id, browse] : network_->browses) {
        if (browse.type == type && browse.domain == domain && browse.handlers.removed) {
            listeners.push_back(browse.handlers.removed);
        }
    }
    for (const auto& listener : listeners) listener(service);
}

bool FakeServiceDiscovery::answer(const std::shared_ptr<const NetworkService>& service,
                                  const ServiceResolution& resolution) {
    // Matches by pointer, not by content: an equal NetworkService built separately isn't found.
    // With two resolutions of one service, the older is answered first and the newer needs a
    // second call.
    const auto found = std::find_if(network_->resolutions.begin(), network_->resolutions.end(),
                                    [&](const auto& entry) { return entry.second.service == service; });
    if (found == network_->resolutions.end()) return false;
    // A resolution answers once, as a real one does.
    auto handler = std::move(found->second.resolved);
    // Erased before the handler runs, so the handler may start a new resolve of the same service;
    // when the old activity's function runs later, it finds no entry under its id.
    network_->resolutions.erase(found);
    if (handler) handler(resolution);
    return true;
}

std::size_t FakeServiceDiscovery::runningResolutions() const { return network_->resolutions.size(); }

std::optional<std::chrono::milliseconds> FakeServiceDiscovery::lastResolveTimeout() const {
    return network_->lastTimeout;
}

ServiceResolution FakeServiceDiscovery::resolution(std::optional<std::string> hostName,
                                                   const std::vector<std::string>& addresses, int port,
                                                   std::optional<ByteBlock> txtRecord) {
    ServiceResolution result;
    result.hostName = std::move(hostName);
    result.port = port;
    result.txtRecord = std::move(txtRecord);
    std::vector<ByteBlock> blocks;
    // The cast alone would wrap a port out of range, 65537 to 1, so the blocks get 0 instead,
    // while result.port keeps the number as given.
    const auto blockPort = static_cast<std::uint16_t>(port > 0 && port <= 65535 ? port : 0);
    for (const auto& address : addresses) {
        // IPv6 text contains a colon and dotted IPv4 never does, so this picks the parser.
        auto block = address.find(':') == std::string::npos ? SocketAddressBlock::ipv4(address, blockPort)
                                                            : SocketAddressBlock::ipv6(address, blockPort);
        if (!block) throw std::invalid_argument("not an address: " + address);
        blocks.push_back(std::move(*block));
    }
    result.addresses = std::move(blocks);
    return result;
}

}  // namespace quillmere::testkit
