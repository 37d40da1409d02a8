#include "Platform/AvahiServiceDiscovery.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace quillmere {

namespace {

// Avahi names types and domains without the final dot that DNS-SD texts carry.
std::string withoutFinalDot(const std::string& text) {
    if (!text.empty() && text.back() == '.') return text.substr(0, text.size() - 1);
    return text;
}

std::string withFinalDot(const char* text) {
    std::string result = text ? text : "";
    if (result.empty() || result.back() != '.') result.push_back('.');
    return result;
}

std::string avahiErrorText(int error) { return avahi_strerror(error); }

ByteBlock serialised(AvahiStringList* list) {
    std::size_t size = 1;
    for (AvahiStringList* entry = list; entry; entry = avahi_string_list_get_next(entry)) {
        size += avahi_string_list_get_size(entry) + 1;
    }
    ByteBlock data(size);
    data.resize(avahi_string_list_serialize(list, data.data(), data.size()));
    return data;
}

}  // namespace

// Everything below is touched only with the event loop's lock held: by the
// loop's own thread inside Avahi's callbacks, or by a caller's thread that took
// the lock. Handlers never run under it: they go out through `deliver`.
struct AvahiServiceDiscovery::State {
    // Avahi callbacks receive a tag naming the entry they belong to; entries
    // are looked up again, so a callback for an entry already gone does nothing.
    struct Tag {
        State* state;
        std::uint64_t id;
    };

    struct Publication {
        std::unique_ptr<Tag> tag;
        ServiceAdvertisement advertisement;
        std::string name;  // the name announced: the one asked for, or the next free one when that is taken
        AvahiEntryGroup* group = nullptr;
    };

    using ServiceKey = std::tuple<std::string, std::string, std::string>;

    struct Browse {
        std::unique_ptr<Tag> tag;
        std::string type;
        std::string domain;
        BrowseHandlers handlers;
        AvahiServiceBrowser* browser = nullptr;
        // Avahi reports a service once per interface and protocol; callers hear
        // of it when the first instance appears and the last one goes.
        std::map<ServiceKey, std::set<std::pair<AvahiIfIndex, AvahiProtocol>>> instances;
    };

    struct Resolution {
        std::unique_ptr<Tag> tag;
        std::shared_ptr<const NetworkService> service;
        std::function<void(const ServiceResolution&)> resolved;
        AvahiServiceResolver* resolver = nullptr;
        AvahiRecordBrowser* addresses = nullptr;
        AvahiTimeout* timeout = nullptr;
        ServiceResolution result;
        bool finished = false;
    };

    Delivery deliver;
    Logger logger;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiTimeout* reconnect = nullptr;
    std::atomic<bool> running{false};
    bool saidUnavailable = false;
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, Publication> publications;
    std::map<std::uint64_t, Browse> browses;
    std::map<std::uint64_t, Resolution> resolutions;
    std::map<std::uint64_t, std::function<void(bool)>> availabilityWatchers;
    // Guards `poll` against the object going away while a caller's thread stops an activity.
    std::mutex lifecycle;

    State(Delivery d, Logger l) : deliver(std::move(d)), logger(std::move(l)) {}

    // --- the client -------------------------------------------------------

    static void clientChanged(AvahiClient* client, AvahiClientState clientState, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        // The first call can come from inside avahi_client_new, before it returned.
        self->client = client;
        switch (clientState) {
        case AVAHI_CLIENT_S_RUNNING:
            self->setRunning(true);
            if (self->saidUnavailable) {
                self->logger.info("Local-network discovery is running: avahi-daemon answers again");
                self->saidUnavailable = false;
            }
            for (auto& [id, publication] : self->publications) self->commit(publication);
            for (auto& [id, browse] : self->browses) self->startBrowsing(browse);
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The daemon is (re)registering this host's own name: services are
            // added again once it is running.
            for (auto& [id, publication] : self->publications) {
                if (publication.group) avahi_entry_group_reset(publication.group);
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->setRunning(false);
            self->dropDaemonObjects();
            if (!self->saidUnavailable) {
                self->logger.warning(
                    "Local-network discovery is waiting for avahi-daemon, which is not running on the system "
                    "D-Bus; other Macs are not found and this one is not announced until it starts");
                self->saidUnavailable = true;
            }
            break;
        case AVAHI_CLIENT_FAILURE: {
            self->setRunning(false);
            self->dropDaemonObjects();
            const int error = avahi_client_errno(client);
            if (error == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away. A client cannot reconnect: a new one
                // waits for the daemon to come back. Not from inside this
                // callback, though, which the old client is still running.
                self->logger.warning(
                    "Local-network discovery lost avahi-daemon; other Macs are not found and this one is not "
                    "announced until it is back");
                self->saidUnavailable = true;
                timeval now{};
                avahi_elapse_time(&now, 0, 0);
                const AvahiPoll* api = avahi_threaded_poll_get(self->poll);
                if (self->reconnect) api->timeout_update(self->reconnect, &now);
                else self->reconnect = api->timeout_new(api, &now, &State::reconnectClient, self);
            } else {
                self->logger.warning("Local-network discovery stopped: " + avahiErrorText(error));
                self->saidUnavailable = true;
            }
            break;
        }
        }
    }

    // Runs with the poll's lock held (or before its thread started).
    void setRunning(bool now) {
        if (running.exchange(now) == now) return;
        for (const auto& [id, watcher] : availabilityWatchers) {
            deliver([watcher = watcher, now] { watcher(now); });
        }
    }

    static void reconnectClient(AvahiTimeout* timeout, void* userdata) {
        auto* self = static_cast<State*>(userdata);
        avahi_threaded_poll_get(self->poll)->timeout_update(timeout, nullptr);
        if (self->client) avahi_client_free(self->client);
        self->client = nullptr;
        self->connect("");
    }

    // Without a daemon the client waits for one (and comes back when it
    // restarts); without the system bus it cannot be made at all, which is
    // logged with `consequence` after the reason.
    bool connect(const std::string& consequence) {
        int error = 0;
        AvahiClient* made =
            avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &State::clientChanged, this, &error);
        if (!made) {
            logger.warning("Local-network discovery is off: the system D-Bus is not reachable (" +
                           avahiErrorText(error) + ")" + consequence);
            return false;
        }
        client = made;
        return true;
    }

    // The daemon went away: its objects are dead. Services it had reported are gone.
    void dropDaemonObjects() {
        for (auto& [id, publication] : publications) withdraw(publication);
        for (auto& [id, browse] : browses) {
            stopBrowsing(browse);
            for (const auto& [key, where] : browse.instances) {
                NetworkService gone{std::get<0>(key), std::get<1>(key), std::get<2>(key)};
                deliver([handler = browse.handlers.removed, gone] {
                    if (handler) handler(gone);
                });
            }
            browse.instances.clear();
        }
        for (auto& [id, resolution] : resolutions) finish(resolution, false);
    }

    // --- publishing ---------------------------------------------------------

    // Names one announcement tries in a row while this daemon already holds
    // each: far more copies than one computer runs, and a bound should a
    // daemon refuse every name.
    static constexpr int namesTriedAtOnce = 100;

    void commit(Publication& publication) {
        if (!running || !client) return;
        if (!publication.group) {
            publication.group = avahi_entry_group_new(client, &State::groupChanged, publication.tag.get());
            if (!publication.group) {
                logger.warning("Couldn't announce this Mac on the local network: " +
                               avahiErrorText(avahi_client_errno(client)));
                return;
            }
        }
        if (!avahi_entry_group_is_empty(publication.group)) return;

        const auto& ad = publication.advertisement;
        AvahiStringList* txt = nullptr;
        if (!ad.txtRecord.empty() && avahi_string_list_parse(ad.txtRecord.data(), ad.txtRecord.size(), &txt) < 0) {
            txt = nullptr;
        }
        const std::string type = withoutFinalDot(ad.type);
        const std::string domain = withoutFinalDot(ad.domain);
        // Another copy on this computer (or anything else this daemon
        // announces) holding the name is refused right here, not reported as
        // a collision later: it is settled the same way, with the next name.
        const std::string wanted = publication.name;
        int error = 0;
        for (int tried = 1;; ++tried) {
            error = avahi_entry_group_add_service_strlst(
                publication.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                publication.name.c_str(), type.c_str(), domain.empty() ? nullptr : domain.c_str(), nullptr, ad.port,
                txt);
            if (error != AVAHI_ERR_COLLISION || tried == namesTriedAtOnce || !takeNextName(publication)) break;
            avahi_entry_group_reset(publication.group);
        }
        avahi_string_list_free(txt);
        if (error >= 0) error = avahi_entry_group_commit(publication.group);
        if (error < 0) {
            // Left empty, so that the daemon's next start tries again.
            avahi_entry_group_reset(publication.group);
            logger.warning("Couldn't announce this Mac on the local network: " + avahiErrorText(error),
                           {{"name", publication.name}, {"port", std::to_string(ad.port)}});
            return;
        }
        if (publication.name != wanted) {
            logger.info("Another service on this computer is announced as '" + wanted + "'; announcing this Mac as '" +
                        publication.name + "'");
        }
    }

    // The next name after the one announced: "Name #2", then "Name #3", as the
    // system's own service discovery settles a taken name. The name stays
    // across the daemon's restarts, so other Macs keep finding this one under it.
    static bool takeNextName(Publication& publication) {
        char* next = avahi_alternative_service_name(publication.name.c_str());
        if (!next) return false;
        publication.name = next;
        avahi_free(next);
        return true;
    }

    void withdraw(Publication& publication) {
        if (publication.group) avahi_entry_group_free(publication.group);
        publication.group = nullptr;
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState groupState, void* userdata) {
        const auto [self, found] = entryOf(userdata, &State::publications);
        if (!found) return;
        Publication& publication = *found;
        switch (groupState) {
        case AVAHI_ENTRY_GROUP_COLLISION: {
            // Another host announces this name.
            const std::string taken = publication.name;
            if (takeNextName(publication)) {
                self->logger.info("Another host on the local network uses '" + taken + "'; announcing this Mac as '" +
                                  publication.name + "'");
            }
            publication.group = group;
            avahi_entry_group_reset(group);
            self->commit(publication);
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->logger.warning("Couldn't announce this Mac on the local network: " +
                                 avahiErrorText(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }

    // --- browsing -------------------------------------------------------------

    void startBrowsing(Browse& browse) {
        if (!running || !client || browse.browser) return;
        const std::string type = withoutFinalDot(browse.type);
        const std::string domain = withoutFinalDot(browse.domain);
        browse.browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                                   domain.empty() ? nullptr : domain.c_str(), AvahiLookupFlags(0),
                                                   &State::browseEvent, browse.tag.get());
        if (!browse.browser) {
            logger.warning("Couldn't look for other Macs on the local network: " +
                           avahiErrorText(avahi_client_errno(client)));
        }
    }

    void stopBrowsing(Browse& browse) {
        if (browse.browser) avahi_service_browser_free(browse.browser);
        browse.browser = nullptr;
    }

    static void browseEvent(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                            AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                            AvahiLookupResultFlags, void* userdata) {
        const auto [self, found] = entryOf(userdata, &State::browses);
        if (!found) return;
        Browse& browse = *found;
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            ServiceKey key{name ? name : "", withFinalDot(type), withFinalDot(domain)};
            auto& where = browse.instances[key];
            const bool first = where.empty();
            where.emplace(interface, protocol);
            if (first) {
                auto service = std::make_shared<const NetworkService>(
                    NetworkService{std::get<0>(key), std::get<1>(key), std::get<2>(key)});
                self->deliver([handler = browse.handlers.found, service] {
                    if (handler) handler(service);
                });
            }
            break;
        }
        case AVAHI_BROWSER_REMOVE: {
            ServiceKey key{name ? name : "", withFinalDot(type), withFinalDot(domain)};
            const auto instance = browse.instances.find(key);
            if (instance == browse.instances.end()) break;
            instance->second.erase({interface, protocol});
            if (!instance->second.empty()) break;
            browse.instances.erase(instance);
            NetworkService gone{std::get<0>(key), std::get<1>(key), std::get<2>(key)};
            self->deliver([handler = browse.handlers.removed, gone] {
                if (handler) handler(gone);
            });
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            self->logger.warning("Looking for other Macs on the local network failed: " +
                                 avahiErrorText(avahi_client_errno(self->client)));
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    }

    // --- resolving -------------------------------------------------------------
    // First the service record (host name, port, TXT record), then every IPv4
    // address the host announces: one address, as the service resolver would
    // give, might be the link-local one.

    void startResolving(Resolution& resolution, std::chrono::milliseconds limit) {
        timeval deadline{};
        avahi_elapse_time(&deadline, static_cast<unsigned>(limit.count()), 0);
        const AvahiPoll* api = avahi_threaded_poll_get(poll);
        resolution.timeout = api->timeout_new(api, &deadline, &State::resolutionTimedOut, resolution.tag.get());
        if (!running || !client) return;  // nothing answers; the time limit ends it
        const auto& service = *resolution.service;
        const std::string type = withoutFinalDot(service.type);
        const std::string domain = withoutFinalDot(service.domain);
        resolution.resolver = avahi_service_resolver_new(
            client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, service.name.c_str(), type.c_str(),
            domain.empty() ? nullptr : domain.c_str(), AVAHI_PROTO_UNSPEC, AVAHI_LOOKUP_NO_ADDRESS,
            &State::serviceResolved, resolution.tag.get());
        if (!resolution.resolver) finish(resolution, false);
    }

    static void serviceResolved(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                                const char*, const char*, const char*, const char* hostName, const AvahiAddress*,
                                uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        const auto [self, found] = entryOf(userdata, &State::resolutions);
        if (!found || found->finished) return;
        Resolution& resolution = *found;
        avahi_service_resolver_free(resolution.resolver);
        resolution.resolver = nullptr;
        if (event != AVAHI_RESOLVER_FOUND) {
            self->finish(resolution, false);
            return;
        }
        resolution.result.port = port;
        if (hostName) resolution.result.hostName = withFinalDot(hostName);
        resolution.result.txtRecord = serialised(txt);
        resolution.result.addresses = std::vector<ByteBlock>{};
        if (!hostName) {
            self->finish(resolution, true);
            return;
        }
        resolution.addresses =
            avahi_record_browser_new(self->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, hostName, AVAHI_DNS_CLASS_IN,
                                     AVAHI_DNS_TYPE_A, AvahiLookupFlags(0), &State::addressEvent, userdata);
        if (!resolution.addresses) self->finish(resolution, true);
    }

    static void addressEvent(AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                             const char*, uint16_t, uint16_t, const void* rdata, size_t size,
                             AvahiLookupResultFlags, void* userdata) {
        const auto [self, found] = entryOf(userdata, &State::resolutions);
        if (!found || found->finished) return;
        Resolution& resolution = *found;
        switch (event) {
        case AVAHI_BROWSER_NEW:
            if (rdata && size == 4) {
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(resolution.result.port));
                std::memcpy(&address.sin_addr, rdata, 4);
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
                auto& blocks = *resolution.result.addresses;
                ByteBlock block(bytes, bytes + sizeof address);
                if (std::find(blocks.begin(), blocks.end(), block) == blocks.end()) blocks.push_back(std::move(block));
            }
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_FAILURE:
            self->finish(resolution, true);
            break;
        case AVAHI_BROWSER_REMOVE:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    }

    static void resolutionTimedOut(AvahiTimeout*, void* userdata) {
        const auto [self, found] = entryOf(userdata, &State::resolutions);
        if (!found) return;
        Resolution& resolution = *found;
        // With the service record in hand, the addresses found so far do.
        self->finish(resolution, resolution.result.port > 0 && !resolution.resolver);
    }

    // Ends a resolution's lookups; reports it when `report`. The entry itself
    // stays until its activity is released.
    void finish(Resolution& resolution, bool report) {
        if (resolution.resolver) avahi_service_resolver_free(resolution.resolver);
        if (resolution.addresses) avahi_record_browser_free(resolution.addresses);
        if (resolution.timeout) avahi_threaded_poll_get(poll)->timeout_free(resolution.timeout);
        resolution.resolver = nullptr;
        resolution.addresses = nullptr;
        resolution.timeout = nullptr;
        if (resolution.finished) return;
        resolution.finished = true;
        if (report && resolution.resolved) {
            deliver([handler = std::move(resolution.resolved), result = resolution.result] { handler(result); });
        }
        resolution.resolved = nullptr;
    }

    // A resolution whose caller lost interest ends without a word.
    void abandon(Resolution& resolution) {
        resolution.resolved = nullptr;
        finish(resolution, false);
    }

    // --- activities ---------------------------------------------------------------

    template <class Body>
    static void withLock(const std::weak_ptr<State>& weak, Body body) {
        const auto self = weak.lock();
        if (!self) return;
        std::lock_guard guard(self->lifecycle);
        if (!self->poll) return;
        avahi_threaded_poll_lock(self->poll);
        body(*self);
        avahi_threaded_poll_unlock(self->poll);
    }

    // The entry of `entries` an Avahi callback's tag names; null once the
    // entry is gone.
    template <class Entry>
    static std::pair<State*, Entry*> entryOf(void* userdata, std::map<std::uint64_t, Entry> State::*entries) {
        const auto* tag = static_cast<const Tag*>(userdata);
        State* self = tag->state;
        auto& map = self->*entries;
        const auto found = map.find(tag->id);
        return {self, found == map.end() ? nullptr : &found->second};
    }

    // Adds an entry to `entries`, tagged for Avahi's callbacks, and lets
    // `begin` set it up and start it; the activity returned ends it with `end`
    // and forgets it. Without an event loop there is nothing to start.
    template <class Entry, class Begin>
    static DiscoveryActivity track(const std::shared_ptr<State>& shared, std::map<std::uint64_t, Entry> State::*entries,
                                   Begin begin, void (State::*end)(Entry&)) {
        std::uint64_t id = 0;
        const std::weak_ptr<State> weak = shared;
        withLock(weak, [&](State& state) {
            id = state.nextID++;
            Entry& entry = (state.*entries)[id];
            entry.tag = std::make_unique<Tag>(Tag{&state, id});
            begin(state, entry);
        });
        if (id == 0) return DiscoveryActivity{};
        return DiscoveryActivity([weak, id, entries, end] {
            withLock(weak, [&](State& state) {
                auto& map = state.*entries;
                const auto found = map.find(id);
                if (found == map.end()) return;
                (state.*end)(found->second);
                map.erase(found);
            });
        });
    }

    void start() {
        poll = avahi_threaded_poll_new();
        if (!poll) {
            logger.warning("Local-network discovery is off: its event loop could not be created");
            return;
        }
        if (!connect("; other Macs can still be paired by address")) {
            avahi_threaded_poll_free(poll);
            poll = nullptr;
            return;
        }
        if (avahi_threaded_poll_start(poll) < 0) {
            logger.warning("Local-network discovery is off: its event loop could not be started");
            release();
        }
    }

    void shutDown() {
        std::lock_guard guard(lifecycle);
        if (poll) release();
    }

    // Stops the event loop (when it runs) and frees everything made with it.
    void release() {
        avahi_threaded_poll_stop(poll);
        for (auto& [id, resolution] : resolutions) {
            if (resolution.timeout) avahi_threaded_poll_get(poll)->timeout_free(resolution.timeout);
            resolution.timeout = nullptr;
        }
        if (reconnect) avahi_threaded_poll_get(poll)->timeout_free(reconnect);
        reconnect = nullptr;
        // Freeing the client frees every group, browser and resolver it made.
        if (client) avahi_client_free(client);
        client = nullptr;
        avahi_threaded_poll_free(poll);
        poll = nullptr;
        running = false;
        publications.clear();
        browses.clear();
        resolutions.clear();
        availabilityWatchers.clear();
    }
};

AvahiServiceDiscovery::AvahiServiceDiscovery(Delivery deliver, Logger logger)
    : state_(std::make_shared<State>(std::move(deliver), std::move(logger))) {
    state_->start();
}

AvahiServiceDiscovery::~AvahiServiceDiscovery() { state_->shutDown(); }

bool AvahiServiceDiscovery::isRunning() const { return state_->running; }

DiscoveryActivity AvahiServiceDiscovery::watchAvailability(std::function<void(bool available)> changed) {
    std::uint64_t id = 0;
    const std::weak_ptr<State> weak = state_;
    // Without an event loop nothing can ever change: there is nothing to watch.
    State::withLock(weak, [&](State& state) {
        id = state.nextID++;
        state.availabilityWatchers.emplace(id, std::move(changed));
    });
    if (id == 0) return DiscoveryActivity{};
    return DiscoveryActivity([weak, id] {
        State::withLock(weak, [id](State& state) { state.availabilityWatchers.erase(id); });
    });
}

DiscoveryActivity AvahiServiceDiscovery::publish(const ServiceAdvertisement& service) {
    return State::track(
        state_, &State::publications,
        [&](State& state, State::Publication& publication) {
            publication.advertisement = service;
            publication.name = service.name;
            state.commit(publication);
        },
        &State::withdraw);
}

DiscoveryActivity AvahiServiceDiscovery::browse(const std::string& type, const std::string& domain,
                                                BrowseHandlers handlers) {
    return State::track(
        state_, &State::browses,
        [&](State& state, State::Browse& browse) {
            browse.type = type;
            browse.domain = domain;
            browse.handlers = std::move(handlers);
            state.startBrowsing(browse);
        },
        &State::stopBrowsing);
}

DiscoveryActivity AvahiServiceDiscovery::resolve(const std::shared_ptr<const NetworkService>& service,
                                                 std::chrono::milliseconds timeout,
                                                 std::function<void(const ServiceResolution&)> resolved) {
    if (!service) return DiscoveryActivity{};
    return State::track(
        state_, &State::resolutions,
        [&](State& state, State::Resolution& resolution) {
            resolution.service = service;
            resolution.resolved = std::move(resolved);
            state.startResolving(resolution, timeout);
        },
        &State::abandon);
}

}  // namespace quillmere
