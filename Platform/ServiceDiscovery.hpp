#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {

using ByteBlock = std::vector<std::uint8_t>;

// A network service that a browse reported: its instance name, type and domain
// as advertised ("_quillmere._tcp.", "local."). Every report is a new object, so
// a service that went away and came back is a different handle from the first.
struct NetworkService {
    std::string name;
    std::string type;
    std::string domain;
};

// What resolving a service gave: the host name the service runs on (as the
// network names it, possibly with a final dot), its addresses as socket-address
// blocks in this platform's `sockaddr` layout, its port, and its TXT record in
// the DNS wire format (length-prefixed "key=value" strings). Absent parts were
// not supplied.
struct ServiceResolution {
    std::optional<std::string> hostName;
    std::optional<std::vector<ByteBlock>> addresses;
    int port = 0;
    std::optional<ByteBlock> txtRecord;
};

// A service of this machine to publish.
struct ServiceAdvertisement {
    std::string name;
    std::string type;
    std::string domain;
    std::uint16_t port = 0;
    ByteBlock txtRecord;  // DNS wire format; see ServiceTXTRecord::encode
};

// Keeps a publication, a browse or a resolution going while it is held;
// releasing it stops that activity. Safe to release after the discovery
// backend itself is gone.
class DiscoveryActivity {
public:
    DiscoveryActivity() = default;
    explicit DiscoveryActivity(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~DiscoveryActivity() { stop(); }
    DiscoveryActivity(DiscoveryActivity&& other) noexcept : stop_(std::exchange(other.stop_, {})) {}
    DiscoveryActivity& operator=(DiscoveryActivity&& other) noexcept {
        if (this != &other) {
            stop();
            stop_ = std::exchange(other.stop_, {});
        }
        return *this;
    }
    DiscoveryActivity(const DiscoveryActivity&) = delete;
    DiscoveryActivity& operator=(const DiscoveryActivity&) = delete;

    void stop() {
        if (auto s = std::exchange(stop_, {})) s();
    }

private:
    std::function<void()> stop_;
};

// Publishing, browsing and resolving of network services on the local link
// (DNS service discovery over multicast DNS). Every handler runs through the
// delivery function the backend was built with, so a caller confined to one
// thread receives everything on that thread. Nothing here reports failures:
// a publication that cannot be made, a browse that stops or a resolution that
// never completes simply produce no events.
class ServiceDiscovery {
public:
    // Hands a handler call to the thread that should run it.
    using Delivery = std::function<void(std::function<void()>)>;

    struct BrowseHandlers {
        std::function<void(std::shared_ptr<const NetworkService>)> found;
        std::function<void(const NetworkService&)> removed;
    };

    virtual ~ServiceDiscovery() = default;

    // Publishes `service` for as long as the returned activity is held.
    virtual DiscoveryActivity publish(const ServiceAdvertisement& service) = 0;

    // Reports services of `type` in `domain` as they appear and go away.
    virtual DiscoveryActivity browse(const std::string& type, const std::string& domain,
                                     BrowseHandlers handlers) = 0;

    // Resolves a service a browse reported; `resolved` runs at most once, and
    // not at all when nothing answers within `timeout`.
    virtual DiscoveryActivity resolve(const std::shared_ptr<const NetworkService>& service,
                                      std::chrono::milliseconds timeout,
                                      std::function<void(const ServiceResolution&)> resolved) = 0;

    // Whether publishing and browsing can work at the moment: a backend that
    // depends on a system service says false while that service is missing, so
    // the app can tell the user instead of looking for ever.
    virtual bool isAvailable() const { return true; }

    // Reports every later change of `isAvailable()` to `changed`, through the
    // delivery function, while the returned activity is held.
    virtual DiscoveryActivity watchAvailability(std::function<void(bool available)> changed) {
        (void)changed;
        return {};
    }
};

// The TXT record's wire format: a sequence of strings, each a length byte and
// that many bytes of "key=value" (or a bare "key").
struct ServiceTXTRecord {
    using Dictionary = std::map<std::string, ByteBlock>;

    // Keys are written in the dictionary's order. A key that is empty, holds
    // "=", or whose entry would not fit 255 bytes is left out.
    static ByteBlock encode(const Dictionary& entries);

    // The entries of a record; nothing when the data is not a well-formed
    // sequence of strings. A key that appears again keeps its first value; an
    // entry with an empty key is skipped; a bare key has an empty value. Empty
    // data is an empty record.
    static std::optional<Dictionary> decode(const ByteBlock& data);
};

// Socket-address blocks as resolutions carry them.
struct SocketAddressBlock {
    // The block of an IPv4 address (dotted text such as "192.168.1.20") and port.
    static std::optional<ByteBlock> ipv4(const std::string& dottedAddress, std::uint16_t port);
    // The block of an IPv6 address in its text form and port.
    static std::optional<ByteBlock> ipv6(const std::string& address, std::uint16_t port);

    // The dotted-decimal text of an IPv4 block: one at least as long as an IPv4
    // socket address whose family is IPv4. Nothing for any other block.
    static std::optional<std::string> ipv4Text(const ByteBlock& block);
};

}  // namespace quillmere
