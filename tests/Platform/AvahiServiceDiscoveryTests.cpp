/*
 * Checks the TXT record and socket address functions on plain data, then drives the Avahi backend
 * against a private avahi-daemon on a bus of its own. Backend events arrive as tasks in a queue
 * and run on the test's thread only while it waits, so the vectors that record them need no lock.
 * The fixtures build on each other: the first provides the bus, the log and the queue, the second
 * adds several publishing clients and a separate browsing one. Each live test starts the daemon
 * itself, because some must publish before it is there.
 */
#include "Platform/AvahiServiceDiscovery.hpp"
#include "tests/support/PrivateAvahiDaemon.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <set>

namespace quillmere {
namespace {

// Takes ints so that one list can mix lengths, character literals and values such as 0xff; the
// cast stores each as a single byte.
ByteBlock bytes(std::initializer_list<int> values) {
    ByteBlock block;
    for (int v : values) block.push_back(static_cast<std::uint8_t>(v));
    return block;
}

ByteBlock text(const std::string& s) { return ByteBlock(s.begin(), s.end()); }

// ---- the TXT record and address blocks --------------------------------------

struct DecodeCase {
    const char* what;
    ByteBlock data;
    // nullopt means that the data must be refused as a whole, while an empty dictionary stands for
    // a valid record without entries.
    std::optional<ServiceTXTRecord::Dictionary> entries;
};

class ServiceTXTRecordDecodeTests : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ServiceTXTRecordDecodeTests, ReadsTheWireFormat) {
    // The generated test names carry only an index, since they can't hold spaces, so a failure
    // prints the description to tell the cases apart.
    EXPECT_EQ(ServiceTXTRecord::decode(GetParam().data), GetParam().entries) << GetParam().what;
}

// Each string is a length byte and that many bytes, split at the first '='. In {5, 'k', '=', 'a',
// '=', 'b'} the 5 covers "k=a=b", which gives key "k" and value "a=b". A string with an empty key
// is passed over and reading goes on behind it. A bare key and an empty value both give an empty
// block, so the dictionary can't tell them apart. {3, 'a', '=', '1', 9, 'b'} promises nine bytes
// where one is left, and that discards the good first entry too.
INSTANTIATE_TEST_SUITE_P(
    Records, ServiceTXTRecordDecodeTests,
    ::testing::Values(
        DecodeCase{"empty data", {}, ServiceTXTRecord::Dictionary{}},
        DecodeCase{"the single empty string", bytes({0}), ServiceTXTRecord::Dictionary{}},
        DecodeCase{"one entry", bytes({4, 'i', 'd', '=', 'A'}), ServiceTXTRecord::Dictionary{{"id", text("A")}}},
        DecodeCase{"a bare key", bytes({2, 'i', 'd'}), ServiceTXTRecord::Dictionary{{"id", {}}}},
        DecodeCase{"an empty value", bytes({3, 'i', 'd', '='}), ServiceTXTRecord::Dictionary{{"id", {}}}},
        DecodeCase{"a value holding '='", bytes({5, 'k', '=', 'a', '=', 'b'}),
                   ServiceTXTRecord::Dictionary{{"k", text("a=b")}}},
        DecodeCase{"no key", bytes({2, '=', 'x', 3, 'a', '=', 'b'}), ServiceTXTRecord::Dictionary{{"a", text("b")}}},
        DecodeCase{"the first of two", bytes({3, 'a', '=', '1', 3, 'a', '=', '2'}),
                   ServiceTXTRecord::Dictionary{{"a", text("1")}}},
        DecodeCase{"keys differing in case are two keys", bytes({3, 'a', '=', '1', 3, 'A', '=', '2'}),
                   ServiceTXTRecord::Dictionary{{"A", text("2")}, {"a", text("1")}}},
        DecodeCase{"binary values", bytes({4, 'b', '=', 0, 0xff}), ServiceTXTRecord::Dictionary{{"b", bytes({0, 0xff})}}},
        DecodeCase{"a length past the end", bytes({3, 'a', '=', '1', 9, 'b'}), std::nullopt},
        DecodeCase{"a length byte alone", bytes({1}), std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return "Case" + std::to_string(info.index); });

TEST(ServiceTXTRecordTests, EncodesWhatItCanAndReadsItBack) {
    // The entries include an empty value and one with a zero byte, which any handling as a C
    // string would cut short.
    const ServiceTXTRecord::Dictionary entries{
        {"id", text("8A3E51C2-09B7-4F1D-A6E2-5C4D7B9F1E03")}, {"empty", {}}, {"bin", bytes({0, 1, 0xfe})}};
    EXPECT_EQ(ServiceTXTRecord::decode(ServiceTXTRecord::encode(entries)), entries);

    // Each entry breaks a rule of its own: an empty key, a key with '=' that decoding would split
    // in the wrong place, and a string of 4 + 1 + 251 = 256 bytes, one more than a length byte can
    // state. None may be written, so the result is empty.
    const ServiceTXTRecord::Dictionary unwritable{
        {"", text("no key")}, {"a=b", text("key with '='")}, {"long", ByteBlock(251, 'x')}};
    EXPECT_TRUE(ServiceTXTRecord::encode(unwritable).empty());
    // Four key bytes, the '=' and 250 value bytes make 255, the largest length one byte holds; the
    // length byte itself brings the block to 256.
    EXPECT_EQ(ServiceTXTRecord::encode({{"long", ByteBlock(250, 'x')}}).size(), 256u) << "255 bytes fit";
}

TEST(ServiceTXTRecordTests, AnyBytesDecodeWithinTheirLength) {
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        ByteBlock data(random() % 64);
        // About one byte in eight is drawn from 0 to 11, so that lengths turn up which fit into a
        // block of at most 63 bytes. With purely random bytes most lengths would run past the end
        // and few inputs would get beyond the refusal.
        for (auto& b : data) b = static_cast<std::uint8_t>(random() % 8 == 0 ? random() % 12 : random());
        const auto entries = ServiceTXTRecord::decode(data);
        if (!entries) continue;
        std::size_t size = 0;
        for (const auto& [key, value] : *entries) {
            EXPECT_FALSE(key.empty());
            EXPECT_EQ(key.find('='), std::string::npos);
            size += key.size() + value.size();
        }
        // Length bytes and separators aren't counted, and a dropped duplicate only lowers the sum,
        // so a larger sum would mean bytes that were not in the input.
        EXPECT_LE(size, data.size());
    }
}

TEST(SocketAddressBlockTests, IPv4BlocksReadBackAndOthersDoNot) {
    const auto block = SocketAddressBlock::ipv4("192.168.1.20", 47831);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(SocketAddressBlock::ipv4Text(*block), "192.168.1.20");
    // A block that is one byte short must give nothing, not a partly read address.
    EXPECT_EQ(SocketAddressBlock::ipv4Text(ByteBlock(block->begin(), block->end() - 1)), std::nullopt);
    // This block is well formed but of the other address family, so it has no IPv4 text.
    EXPECT_EQ(SocketAddressBlock::ipv4Text(*SocketAddressBlock::ipv6("fe80::1", 1)), std::nullopt);
    EXPECT_EQ(SocketAddressBlock::ipv4("192.168.1.256", 1), std::nullopt);
    EXPECT_EQ(SocketAddressBlock::ipv6("not an address", 1), std::nullopt);
}

// ---- the live backend ----------------------------------------------------------

// The test's thread stands for the main thread: the backend's events queue
// here and run when the test waits for them.
class MainQueue {
public:
    // The returned function may be called from any thread; it only queues the task, which then
    // waits for runUntil. It captures this, so the queue must outlive every backend that holds the
    // function. The tests keep to that by creating the queue first.
    ServiceDiscovery::Delivery delivery() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            posted_.notify_one();
        };
    }

    // Runs delivered events until `done` holds, waiting at most `limit` in real time.
    template <class Predicate>
    bool runUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // The deadline covers the whole call, not each event. `done` is asked before a task is
        // taken, so a condition that already holds returns at once and leaves queued tasks for the
        // next call.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                // The predicate covers spurious wakeups and tasks that were posted before the wait
                // began. On a timeout `done` is asked one last time and decides the result.
                if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return done();
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs with the mutex released: a task that leads to another delivery on this thread
            // would otherwise lock the same non-recursive mutex twice.
            task();
        }
        return true;
    }

private:
    // Guards tasks_ only. What the tasks themselves touch stays on the thread that calls runUntil.
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

// Points the Avahi client library at the private daemons' system bus. The D-Bus
// library reads the address once per process, so every test gives the same.
class SystemBusAddress {
public:
    explicit SystemBusAddress(const std::string& address) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) previous_ = old;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusAddress() {
        // An unset variable is removed again and not left as an empty string, which readers of the
        // environment can tell from a missing one.
        if (previous_) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_->c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }

private:
    std::optional<std::string> previous_;
};

TEST(AvahiServiceDiscoveryTests, WithoutASystemBusItLogsWhyAndDiscoversNothing) {
    // No private daemon runs now, so nothing listens at its bus address.
    SystemBusAddress bus(testkit::PrivateAvahiDaemon::busAddress());
    auto log = std::make_shared<RecordingLogHandler>();
    MainQueue main;
    std::vector<std::string> events;
    {
        // The inner scope ends the activities and then the discovery before the final checks, so a
        // handler called during their teardown would show up in `events` as well.
        AvahiServiceDiscovery discovery(main.delivery(), Logger("velmora.app", LogLevel::info, log));
        EXPECT_FALSE(discovery.isRunning());
        auto published = discovery.publish({"Studio", "_quillmere._tcp.", "local.", 47831, {}});
        auto browsing = discovery.browse("_quillmere._tcp.", "local.",
                                         {[&](auto service) { events.push_back("found " + service->name); },
                                          [&](const NetworkService& s) { events.push_back("removed " + s.name); }});
        auto service = std::make_shared<const NetworkService>(NetworkService{"Office", "_quillmere._tcp.", "local."});
        auto resolving = discovery.resolve(service, std::chrono::milliseconds(10),
                                           [&](const ServiceResolution&) { events.push_back("resolved"); });
        // This waits out the full 50 ms, five times the limit given to resolve, so that even a
        // timeout passed to the handler would be noticed.
        EXPECT_FALSE(main.runUntil([&] { return !events.empty(); }, std::chrono::milliseconds(50)));
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(log->contains(LogLevel::warning, "Local-network discovery is off: the system D-Bus is not reachable"))
        << testing::PrintToString(log->lines());
}

// Everything the backend reported, in order.
struct Observed {
    std::vector<std::string> events;
    std::vector<std::shared_ptr<const NetworkService>> found;
    std::optional<ServiceResolution> resolution;

    // The handlers capture this, so the object must stay where it is for as long as they can be
    // called.
    ServiceDiscovery::BrowseHandlers handlers() {
        return {[this](std::shared_ptr<const NetworkService> service) {
                    // The text is built before the pointer is moved into `found`. Both are stored
                    // within one task, so once runUntil sees the event its service is there too.
                    events.push_back("found " + service->name + " " + service->type + " " + service->domain);
                    found.push_back(std::move(service));
                },
                [this](const NetworkService& service) { events.push_back("removed " + service.name); }};
    }
    // Only a whole event matches: "found" carries name, type and domain, "removed" just the name.
    // So "removed Early Mac" isn't satisfied by the removal of "Early Mac #2".
    bool saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

class AvahiNamespaceTests : public ::testing::Test {
protected:
    // Prepares the bus but leaves the daemon stopped, so that a test decides when it appears.
    void SetUp() override {
        std::string whyNot;
        daemon_ = testkit::PrivateAvahiDaemon::create(folder_.path(), whyNot);
        // The macro returns from SetUp, so bus_ is set only when there is a daemon, and gtest
        // doesn't run the test body after a skip here.
        if (!daemon_) GTEST_SKIP() << "Skipped: a private avahi-daemon in its own network namespace can't run here: "
                                   << whyNot;
        bus_.emplace(daemon_->busAddress());
    }

    // Destruction runs from the bottom up: the old bus address is restored first, then the daemon
    // object goes, and the folder it was created with goes last.
    testkit::TemporaryDirectory folder_;
    std::unique_ptr<testkit::PrivateAvahiDaemon> daemon_;
    std::optional<SystemBusAddress> bus_;
    std::shared_ptr<RecordingLogHandler> log_ = std::make_shared<RecordingLogHandler>();
    MainQueue main_;
};

TEST_F(AvahiNamespaceTests, PublishesBrowsesAndResolvesToTheLoopbackAddress) {
    ASSERT_TRUE(daemon_->startDaemon());
    AvahiServiceDiscovery discovery(main_.delivery(), Logger("velmora.app", LogLevel::info, log_));

    const std::string id = "8A3E51C2-09B7-4F1D-A6E2-5C4D7B9F1E03";
    auto published = discovery.publish(
        {"Quillmere Test Mac", "_quillmere._tcp.", "local.", 47831, ServiceTXTRecord::encode({{"id", text(id)}})});
    Observed observed;
    auto browsing = discovery.browse("_quillmere._tcp.", "local.", observed.handlers());
    ASSERT_TRUE(main_.runUntil([&] { return observed.saw("found Quillmere Test Mac _quillmere._tcp. local."); }))
        << testing::PrintToString(observed.events) << daemon_->log() << testing::PrintToString(log_->lines());

    auto resolving = discovery.resolve(observed.found.back(), std::chrono::seconds(10),
                                       [&](const ServiceResolution& r) { observed.resolution = r; });
    ASSERT_TRUE(main_.runUntil([&] { return observed.resolution.has_value(); })) << daemon_->log();
    const auto& r = *observed.resolution;
    EXPECT_EQ(r.port, 47831);
    EXPECT_EQ(r.hostName, "quillmere-namespace.local.");
    ASSERT_TRUE(r.addresses.has_value());
    ASSERT_FALSE(r.addresses->empty());
    EXPECT_EQ(SocketAddressBlock::ipv4Text(r.addresses->front()), "127.0.0.1");
    // A missing record is read as empty data, which decodes to an empty dictionary; at("id") then
    // throws, and gtest reports that as a failure.
    const auto txt = ServiceTXTRecord::decode(r.txtRecord.value_or(ByteBlock{}));
    ASSERT_TRUE(txt.has_value());
    EXPECT_EQ(txt->at("id"), text(id));

    // Withdrawing the publication makes the service go away.
    published.stop();
    ASSERT_TRUE(main_.runUntil([&] { return observed.saw("removed Quillmere Test Mac"); }))
        << testing::PrintToString(observed.events);
}

TEST_F(AvahiNamespaceTests, WaitsForTheDaemonAndFollowsItAcrossARestart) {
    AvahiServiceDiscovery discovery(main_.delivery(), Logger("velmora.app", LogLevel::info, log_));
    // The bus answers here but no daemon is on it, a state with a warning of its own, distinct
    // from the one for an unreachable bus.
    EXPECT_FALSE(discovery.isRunning());
    EXPECT_TRUE(log_->contains(LogLevel::warning, "Local-network discovery is waiting for avahi-daemon"))
        << testing::PrintToString(log_->lines());

    auto published = discovery.publish({"Early Mac", "_quillmere._tcp.", "local.", 50001, {}});
    Observed observed;
    auto browsing = discovery.browse("_quillmere._tcp.", "local.", observed.handlers());

    // What was asked for while the daemon was away happens once it is there.
    ASSERT_TRUE(daemon_->startDaemon());
    ASSERT_TRUE(main_.runUntil([&] { return observed.saw("found Early Mac _quillmere._tcp. local."); }))
        << testing::PrintToString(observed.events) << daemon_->log() << testing::PrintToString(log_->lines());
    EXPECT_TRUE(log_->contains(LogLevel::info, "Local-network discovery is running"));

    // The daemon goes: what it had reported goes with it.
    ASSERT_TRUE(daemon_->stopDaemon());
    ASSERT_TRUE(main_.runUntil([&] { return observed.saw("removed Early Mac"); }))
        << testing::PrintToString(observed.events);

    // It comes back: publishing and browsing resume.
    observed.events.clear();
    ASSERT_TRUE(daemon_->startDaemon());
    ASSERT_TRUE(main_.runUntil([&] { return observed.saw("found Early Mac _quillmere._tcp. local."); }))
        << testing::PrintToString(observed.events) << daemon_->log() << testing::PrintToString(log_->lines());
}

// ---- one service name offered more than once ------------------------------------
// Copies of the app on one computer, or computers that carry one host name,
// offer the same service name. Each copy below is a client of its own, as
// separate processes are.

class AvahiNameCollisionTests : public AvahiNamespaceTests {
protected:
    struct Copy {
        std::string id;
        std::uint16_t port;
        std::unique_ptr<AvahiServiceDiscovery> discovery;
        // Declared after the client it came from, so it is destroyed before it.
        DiscoveryActivity publication;
    };

    // The returned reference stays valid while more copies are added, since a deque doesn't move
    // its elements when it grows at the end. The id uses the size after the insertion, so the
    // first copy is "copy-1".
    Copy& addCopy(const std::string& name, std::uint16_t port) {
        auto& copy = copies_.emplace_back();
        copy.id = "copy-" + std::to_string(copies_.size());
        copy.port = port;
        copy.discovery =
            std::make_unique<AvahiServiceDiscovery>(main_.delivery(), Logger("velmora.app", LogLevel::info, log_));
        copy.publication = copy.discovery->publish(
            {name, "_quillmere._tcp.", "local.", port, ServiceTXTRecord::encode({{"id", text(copy.id)}})});
        return copy;
    }

    // Browsing goes through a client that publishes nothing, so every copy is seen from outside,
    // as another program would see it.
    void startBrowsing() {
        browser_ = std::make_unique<AvahiServiceDiscovery>(main_.delivery(), Logger("velmora.app", LogLevel::info, log_));
        browsing_ = browser_->browse("_quillmere._tcp.", "local.", observed_.handlers());
    }

    // Looks through all events recorded so far, so an earlier sighting counts. A test that expects
    // a name to come back must clear the events first.
    bool sees(const std::string& name) {
        return main_.runUntil([&] { return observed_.saw("found " + name + " _quillmere._tcp. local."); });
    }

    // The port and TXT "id" that the service of `name` resolves to; "unresolved" when it doesn't.
    std::string resolvedAs(const std::string& name) {
        // Declared before the activity whose handler writes to it, so it is destroyed after that
        // activity.
        std::optional<ServiceResolution> result;
        auto service = std::make_shared<const NetworkService>(NetworkService{name, "_quillmere._tcp.", "local."});
        auto resolving = browser_->resolve(service, std::chrono::seconds(10),
                                           [&](const ServiceResolution& r) { result = r; });
        // The wait allows 20 seconds by default, longer than the 10 that resolve gets, so that the
        // backend's own answer can arrive before this gives up.
        if (!main_.runUntil([&] { return result.has_value(); })) return "unresolved";
        const auto txt = ServiceTXTRecord::decode(result->txtRecord.value_or(ByteBlock{}));
        // Keeps a record without an id apart from a service that gave no answer. A full result
        // reads like "50001 copy-1".
        std::string id = "none";
        if (txt && txt->count("id")) id = std::string(txt->at("id").begin(), txt->at("id").end());
        return std::to_string(result->port) + " " + id;
    }

    // Has the same form as the result of resolvedAs, so the two can be compared as strings.
    static std::string announced(const Copy& copy) { return std::to_string(copy.port) + " " + copy.id; }

    std::string context() const {
        return testing::PrintToString(observed_.events) + daemon_->log() + testing::PrintToString(log_->lines());
    }

    std::deque<Copy> copies_;
    std::unique_ptr<AvahiServiceDiscovery> browser_;
    DiscoveryActivity browsing_;
    Observed observed_;
};

TEST_F(AvahiNameCollisionTests, EachCopyTakesTheNextFreeNameAndResolvesToItsOwnPort) {
    ASSERT_TRUE(daemon_->startDaemon());
    startBrowsing();
    const std::vector<std::string> names{"Quillmere Test Mac", "Quillmere Test Mac #2", "Quillmere Test Mac #3"};
    // Waiting for each name before adding the next copy makes the collisions happen one after the
    // other. That fixes which copy gets which name: the third publishes port 50003 and must end up
    // as "#3".
    for (std::size_t i = 0; i < names.size(); ++i) {
        addCopy("Quillmere Test Mac", static_cast<std::uint16_t>(50001 + i));
        ASSERT_TRUE(sees(names[i])) << names[i] << context();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(resolvedAs(names[i]), announced(copies_[i])) << names[i];
    }
    EXPECT_TRUE(log_->contains(LogLevel::info, "announcing this Mac as 'Quillmere Test Mac #2'")) << context();
    EXPECT_TRUE(log_->contains(LogLevel::info, "announcing this Mac as 'Quillmere Test Mac #3'")) << context();
    // A taken name is an ordinary case that ends in another name, so it must not leave a warning.
    EXPECT_FALSE(log_->contains(LogLevel::warning, "Couldn't announce")) << context();
}

TEST_F(AvahiNameCollisionTests, CopiesThatWaitedForTheDaemonSettleTheirNamesAndKeepThemAcrossARestart) {
    addCopy("Early Mac", 50001);
    addCopy("Early Mac", 50002);
    startBrowsing();

    ASSERT_TRUE(daemon_->startDaemon());
    ASSERT_TRUE(sees("Early Mac")) << context();
    ASSERT_TRUE(sees("Early Mac #2")) << context();
    // Which copy the daemon heard first is not up to the test; each name leads to one copy, each copy has one.
    const std::string first = resolvedAs("Early Mac");
    const std::string second = resolvedAs("Early Mac #2");
    // A set accepts either assignment of names to copies. If both names led to one copy, it would
    // hold a single element and differ from the expected two.
    const std::set<std::string> settled{first, second};
    EXPECT_EQ(settled, (std::set<std::string>{announced(copies_[0]), announced(copies_[1])}));

    // The daemon comes back with no name taken: every copy announces the name
    // it settled on, so other Macs find each one where they knew it.
    ASSERT_TRUE(daemon_->stopDaemon());
    ASSERT_TRUE(main_.runUntil([&] { return observed_.saw("removed Early Mac #2"); })) << context();
    // The old "found" events must go, or both `sees` calls below would succeed without the
    // restarted daemon.
    observed_.events.clear();
    ASSERT_TRUE(daemon_->startDaemon());
    ASSERT_TRUE(sees("Early Mac")) << context();
    ASSERT_TRUE(sees("Early Mac #2")) << context();
    // Compared one by one and not as a set, because copies that had swapped their names would
    // still form the same set.
    EXPECT_EQ(resolvedAs("Early Mac"), first);
    EXPECT_EQ(resolvedAs("Early Mac #2"), second);
    EXPECT_FALSE(log_->contains(LogLevel::warning, "Couldn't announce")) << context();
}

}  // namespace
}  // namespace quillmere
