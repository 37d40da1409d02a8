#include "App/Core/Discovery/Discovery.hpp"

#include "Platform/UnicodeText.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>

namespace quillmere {

Bonjour::Bonjour(MachineID machineID, std::shared_ptr<ServiceDiscovery> backend)
    : machineID_(std::move(machineID)), backend_(std::move(backend)), ownThread_(std::this_thread::get_id()) {}

// Stops publishing and browsing: nothing may call back into a discovery object
// that is gone.
Bonjour::~Bonjour() {
    *alive_ = false;
    resolving_.clear();
    availability_.stop();
    browser_.stop();
    advertiser_.stop();
}

void Bonjour::start(const std::string& name, std::uint16_t port,
                    std::function<void(const std::vector<DiscoveredMac>&)> onChange) {
    assertOnOwnThread();
    onChange_ = std::move(onChange);

    ServiceAdvertisement advertisement;
    advertisement.name = name;
    advertisement.type = serviceType;
    advertisement.domain = serviceDomain;
    advertisement.port = port;
    const auto& id = machineID_.rawValue;
    advertisement.txtRecord = ServiceTXTRecord::encode({{"id", ByteBlock(id.begin(), id.end())}});
    advertiser_ = backend_->publish(advertisement);

    std::weak_ptr<bool> alive = alive_;
    ServiceDiscovery::BrowseHandlers handlers;
    handlers.found = [this, alive](std::shared_ptr<const NetworkService> service) {
        if (auto life = alive.lock(); life && *life) found(std::move(service));
    };
    handlers.removed = [this, alive](const NetworkService& service) {
        if (auto life = alive.lock(); life && *life) lost(service);
    };
    browser_ = backend_->browse(serviceType, serviceDomain, std::move(handlers));
}

void Bonjour::watchAvailability(std::function<void(bool available)> changed) {
    assertOnOwnThread();
    std::weak_ptr<bool> alive = alive_;
    availability_ = backend_->watchAvailability([alive, changed = std::move(changed)](bool available) {
        if (auto life = alive.lock(); life && *life && changed) changed(available);
    });
}

void Bonjour::found(std::shared_ptr<const NetworkService> service) {
    assertOnOwnThread();
    if (!service) return;
    std::weak_ptr<bool> alive = alive_;
    // The entry goes into the list before resolving starts, so a backend that
    // answers at once finds it there.
    resolving_.push_back(Pending{service, DiscoveryActivity{}});
    auto activity = backend_->resolve(
        service, resolveTimeout, [this, alive, service](const ServiceResolution& resolution) {
            if (auto life = alive.lock(); life && *life) resolved(service, resolution);
        });
    const auto pending = std::find_if(resolving_.begin(), resolving_.end(),
                                      [&](const Pending& p) { return p.service == service; });
    if (pending != resolving_.end()) pending->resolution = std::move(activity);
}

void Bonjour::resolved(const std::shared_ptr<const NetworkService>& service, const ServiceResolution& resolution) {
    assertOnOwnThread();
    if (resolution.port <= 0) return;

    std::optional<MachineID> machineID;
    const auto entries = ServiceTXTRecord::decode(resolution.txtRecord.value_or(ByteBlock{}));
    if (entries) {
        if (const auto id = entries->find("id"); id != entries->end()) {
            const std::string_view bytes(reinterpret_cast<const char*>(id->second.data()), id->second.size());
            machineID = MachineID(UnicodeText::repairUTF8(bytes));
        }
    }

    std::optional<std::string> host = ipv4(resolution.addresses.value_or(std::vector<ByteBlock>{}));
    if (!host) host = resolution.hostName;
    if (!host) return;
    if (!host->empty() && host->back() == '.') host->pop_back();

    DiscoveredMac mac{service->name, *host, static_cast<std::uint16_t>(resolution.port), machineID};
    found_.insert_or_assign(service->name, std::move(mac));

    // Removing the finished entry releases its resolution, which may be the
    // very function running now: keep it alive until this call returns.
    std::vector<Pending> finished;
    for (auto it = resolving_.begin(); it != resolving_.end();) {
        if (it->service == service) {
            finished.push_back(std::move(*it));
            it = resolving_.erase(it);
        } else {
            ++it;
        }
    }
    report();
    // The finished resolutions are released here, after the handler ran.
}

void Bonjour::lost(const NetworkService& service) {
    assertOnOwnThread();
    found_.erase(service.name);
    report();
}

std::vector<DiscoveredMac> Bonjour::currentList() const {
    // The map is keyed by name in plain byte order, which for UTF-8 is the
    // order of the names' scalar values, case-sensitive.
    std::vector<DiscoveredMac> list;
    list.reserve(found_.size());
    for (const auto& entry : found_) list.push_back(entry.second);
    return list;
}

void Bonjour::report() const {
    if (!onChange_) return;
    // The handler may replace itself through start(): call a copy.
    auto handler = onChange_;
    handler(currentList());
}

std::optional<std::string> Bonjour::ipv4(const std::vector<ByteBlock>& addresses) {
    for (const auto& block : addresses) {
        auto text = SocketAddressBlock::ipv4Text(block);
        if (!text) continue;
        if (text->starts_with("169.254.")) continue;
        return text;
    }
    return std::nullopt;
}

void Bonjour::assertOnOwnThread() const {
    assert(std::this_thread::get_id() == ownThread_ && "discovery events must arrive on the main thread");
}

}  // namespace quillmere
