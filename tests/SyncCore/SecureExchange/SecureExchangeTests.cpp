/*
 * Runs pairing and inventory exchange between two Macs in one process, over real HTTP connections
 * on the loopback address but with clocks that the tests move by hand. Each Mac owns its folder,
 * key store and pairing store; a serving Mac passes each request from the server through a
 * Recorder to the router and the secure routes. Most tests pair B with A first, then send a
 * request through the client, or seal one and post it with chosen headers. What is checked is the
 * answer as well as its traces: stored keys and records, log lines, key lookups and requests seen.
 * A Python client written apart from this code closes the round.
 */
#include "Platform/Logger.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Peer/PeerRouter.hpp"
#include "SyncCore/Peer/PeerServer.hpp"
#include "SyncCore/Secure/AddressLeadsHere.hpp"
#include "SyncCore/Secure/FilePeerKeyStore.hpp"
#include "SyncCore/Secure/PairingBodies.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Secure/SecureError.hpp"
#include "SyncCore/Secure/SecureHandshake.hpp"
#include "SyncCore/Secure/SecurePeerClient.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Secure/SecurePeerRoutes.hpp"
#include "SyncCore/Secure/SecureSession.hpp"
#include "SyncCore/Setup/ProcessCommandRunner.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/PeerThreadsEnd.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::TemporaryDirectory;

// Counts the key lookups, so tests can tell that a request was refused before
// the sender's key was ever looked at.
class CountingKeyStore final : public PeerKeyStore {
public:
    // Saving and removing go straight to the file store and aren't counted; only key() is.
    explicit CountingKeyStore(const std::filesystem::path& folder) : inner_(folder) {}
    void save(const SymmetricKey& key, const MachineID& machine) override { inner_.save(key, machine); }
    std::optional<SymmetricKey> key(const MachineID& machine) override {
        // The number is taken from the atomic increment itself, so lookups on different threads
        // get different numbers. The hook then runs before the file is read, which lets a test
        // replace the key that this very lookup returns.
        const int lookup = ++lookups;
        if (beforeLookup) beforeLookup(lookup);
        return inner_.key(machine);
    }
    void remove(const MachineID& machine) override { inner_.remove(machine); }
    std::atomic<int> lookups{0};
    // Runs before the store answers, with the lookup's number counted from one.
    std::function<void(int)> beforeLookup;

private:
    FilePeerKeyStore inner_;
};

// Sees every request the server hands on, with the time it arrived (the
// client's manual clock), then lets the router answer it.
class Recorder final : public PeerRequestHandler {
public:
    Recorder(std::shared_ptr<PeerRequestHandler> next, std::shared_ptr<ManualClock> clock)
        : next_(std::move(next)), clock_(std::move(clock)) {}
    HTTPResponse handle(const HTTPRequest& request, const PeerConnectionInfo& connection) override {
        {
            // The lock covers the note only and is released before the request is passed on. Held
            // across handle, it would make requests wait for each other and block seen() while one
            // is being answered.
            std::lock_guard guard(lock_);
            seen_.push_back({request.path, clock_->now(), request.headers});
        }
        return next_->handle(request, connection);
    }
    struct Seen {
        std::string path;
        Date at;
        std::map<std::string, std::string> headers;
    };
    std::vector<Seen> seen() const {
        std::lock_guard guard(lock_);
        // Returns a copy, so a test can walk through it while the server goes on recording.
        return seen_;
    }
    // Stamps later requests with another Mac's clock.
    void stampWith(std::shared_ptr<ManualClock> clock) {
        // The clock pointer is read under this lock in handle, so it has to be replaced under it
        // as well.
        std::lock_guard guard(lock_);
        clock_ = std::move(clock);
    }

private:
    std::shared_ptr<PeerRequestHandler> next_;
    std::shared_ptr<ManualClock> clock_;
    mutable std::mutex lock_;
    std::vector<Seen> seen_;
};

// Tests compare a decoded copy with this value for equality, so whatever is put in here has to
// survive encoding unchanged.
MachineInventory fixtureInventory(const MachineID& id, const std::string& name, Date at) {
    return MachineInventory(id, name, "15.4", "arm64", std::chrono::floor<std::chrono::seconds>(at), {}, {},
                            {{"dock", R"({"autohide":true,"tilesize":48})"}, {"finder", R"({"ShowPathbar":true})"}},
                            {"couldn't read Displays"});
}

// One Mac: its support folder, key store, pairing store, and (when it answers)
// its peer server on 127.0.0.1 with the secure routes behind the router.
struct Mac {
    Mac(std::string machine, std::string computerName, std::shared_ptr<ManualClock> sharedClock = nullptr)
        : id(std::move(machine)),
          name(std::move(computerName)),
          clock(sharedClock ? std::move(sharedClock) : std::make_shared<ManualClock>()),
          scheduler(std::make_shared<ManualScheduler>(clock)),
          log(std::make_shared<RecordingLogHandler>()),
          keys(std::make_shared<CountingKeyStore>(home / "peer-keys")),
          pairing(std::make_shared<PairingStore>(home.path(), [] { return PairingCode::generate(); })),
          inventory(fixtureInventory(id, name, clock->now())) {}

    // The callbacks given to the routes and the router capture this and read its members. The
    // server therefore goes first, while everything they read still exists.
    ~Mac() { server.reset(); }

    // Port 0 lets the system choose a free port, which is known only after start. That is why the
    // callbacks ask for boundPort() at each call instead of keeping a number, and answer 0 as long
    // as there is no server.
    void serve() {
        const auto clockRef = clock;
        // The inventory callback copies the member at each call, so a test can change inventory
        // between two requests and the next reply shows it. The clock is captured as a shared
        // pointer of its own, not through this.
        routes = std::make_shared<SecurePeerRoutes>(
            [this] { return PeerIdentity{id, name, server ? server->boundPort() : std::uint16_t{0}, 1}; }, pairing,
            keys, [this] { return std::make_shared<const MachineInventory>(inventory); }, [clockRef] { return clockRef->now(); }, 2,
            Logger("velmora.peer.secure", LogLevel::info, log));
        auto router = std::make_shared<PeerRouter>(PeerIdentity{id, name, 0, 1}, routes,
                                                   [this] { return server ? server->boundPort() : std::uint16_t{0}; });
        // The recorder stands between server and router, so it notes a request even when the
        // routes go on to refuse it.
        recorder = std::make_shared<Recorder>(router, clock);
        server = PeerServer::make(recorder, 10s, 60s, 32, Logger("velmora.peer.server", LogLevel::info, log));
        server->start(0, true);
    }

    // Needs serve() to have run, since server is null until then.
    std::uint16_t port() const { return server->boundPort(); }
    // A Mac that doesn't serve, such as B in most tests, still has to name a port in its identity;
    // it uses 47831.
    PeerIdentity identity() const { return PeerIdentity{id, name, server ? port() : std::uint16_t{47831}, 1}; }
    // Each call builds a new client over the same key store, clock and scheduler. Nothing is lost
    // between calls, because the keys live in the shared store.
    SecurePeerClient client() const {
        const auto clockRef = clock;
        return SecurePeerClient(keys, 15, [clockRef] { return clockRef->now(); }, scheduler);
    }
    std::string code() { return pairing->currentCode(clock->now()); }
    // Whole seconds, rounded down: the unit in which a request states its time.
    std::int64_t seconds() const {
        return std::chrono::floor<std::chrono::seconds>(clock->now().time_since_epoch()).count();
    }

    // Members are initialised in this order, whatever order the constructor lists them in. The
    // stores need home, the scheduler needs clock, and the inventory needs id, name and clock, so
    // moving a line can make one of them read a member that isn't built yet.
    TemporaryDirectory home;
    MachineID id;
    std::string name;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<ManualScheduler> scheduler;
    std::shared_ptr<RecordingLogHandler> log;
    std::shared_ptr<CountingKeyStore> keys;
    std::shared_ptr<PairingStore> pairing;
    MachineInventory inventory;
    std::shared_ptr<SecurePeerRoutes> routes;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<PeerServer> server;
};

// Binding to port 0 makes the system pick a number, getsockname reads it back, and the socket is
// closed without ever listening. A connection to that port then finds nobody there.
std::uint16_t unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address was zero-initialised and sin_port left alone, which is what asks for any free
    // port.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    // The port is stored in network byte order and has to be turned round before use as a number.
    return ntohs(address.sin_port);
}

const std::string idA = "A1B2C3D4-0000-4000-8000-00000000000A";
const std::string idB = "B1B2C3D4-0000-4000-8000-00000000000B";

// A answers; B is the new Mac that types A's code.
struct Pair : ::testing::Test {
    // Two Macs with a clock each, so a test can move one and leave the other, which is how skew
    // and expiry are produced.
    Mac a{idA, "Studio"};
    Mac b{idB, "Ada's MacBook"};
    void SetUp() override { a.serve(); }

    // Takes the code directly from A's store, in place of a person reading it off the screen. On
    // success each store holds a key filed under the other Mac's identifier.
    PeerRecord pairBWithA() { return b.client().pair("127.0.0.1", a.port(), a.code(), b.identity(), *b.pairing); }
    // Valid only after pairing; at() throws when B has no peers yet. The result is a copy, so
    // tests may change its port or name without touching the store.
    PeerRecord recordOfA() const { return b.pairing->peers().at(0); }

    // Runs the call and hands back the SetupError it throws, so that its wording can be compared.
    // Any other standard exception, or none, is recorded as a failure, and the error returned then
    // merely gives the caller something to go on with.
    template <typename F>
    static SetupError setupErrorOf(F&& f) {
        try {
            f();
        } catch (const SetupError& error) {
            return error;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another error: " << error.what();
        }
        ADD_FAILURE() << "no error";
        return SetupError::homebrewMissing();
    }
    // The same for SecureError, which the client throws for cryptographic and clock trouble, while
    // refusals and unreachable hosts arrive as SetupError.
    template <typename F>
    static SecureError secureErrorOf(F&& f) {
        try {
            f();
        } catch (const SecureError& error) {
            return error;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another error: " << error.what();
        }
        ADD_FAILURE() << "no error";
        return SecureError::malformed();
    }

    // The headers are passed apart from the sealed body, so a test can send a body with headers
    // that don't match it or lack one.
    SecurePeerClient::Reply postSealed(const SecurePeerClient::SealedRequest& request,
                                       std::vector<std::pair<std::string, std::string>> headers) {
        return b.client().post("127.0.0.1", a.port(), SecurePeerProtocol::inventoryPath, request.body, headers);
    }
    // These headers repeat what was sealed into the associated data. The server rebuilds that data
    // from them, so a request opens only when all three agree with the body.
    static std::vector<std::pair<std::string, std::string>> headersOf(const SecurePeerClient::SealedRequest& r) {
        return {{"X-Quillmere-Machine", r.machineID.rawValue},
                {"X-Quillmere-Time", SecurePeerProtocol::canonicalDecimal(r.time)},
                {"X-Quillmere-Request", r.requestID}};
    }
};

TEST_F(Pair, TwoMacsPairWithATypedCodeAndExchangeTheInventoryByteForByte) {
    // The code is entered as a person might type it: one displayed as ABCD-EFGH would be sent as
    // "abcd efgh". Pairing has to ignore case and the separator, or the two sides would derive
    // different keys.
    std::string typed = PairingCode::display(a.code());
    // tolower is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    typed.replace(typed.find('-'), 1, " ");

    const PeerRecord record = b.client().pair("127.0.0.1", a.port(), typed, b.identity(), *b.pairing);
    EXPECT_EQ(record.machineID, a.id);
    EXPECT_EQ(record.name, "Studio");
    EXPECT_EQ(record.host, "127.0.0.1");
    EXPECT_EQ(record.port, a.port());
    // Pairing of this version leaves the token empty; what the Macs share is the key in their key
    // stores, checked next.
    EXPECT_EQ(record.token, "");

    // Each side files the key under the other's identifier, so A is asked for B and B for A. Equal
    // keys prove that both derived the same secret without sending it.
    const auto keyOnA = a.keys->key(b.id);
    const auto keyOnB = b.keys->key(a.id);
    ASSERT_TRUE(keyOnA && keyOnB);
    EXPECT_EQ(*keyOnA, *keyOnB);
    EXPECT_EQ(keyOnA->bytes().size(), 32u);

    const std::vector<PeerRecord> onA = a.pairing->peers();
    ASSERT_EQ(onA.size(), 1u);
    EXPECT_EQ(onA[0].machineID, b.id);
    EXPECT_EQ(onA[0].name, "Ada's MacBook");
    EXPECT_EQ(onA[0].host, "127.0.0.1");
    EXPECT_EQ(onA[0].token, "");
    // The record has to be on disk too, not just in memory.
    EXPECT_NE(testkit::readFile(a.home / "peers.json").find(idB), std::string::npos);
    EXPECT_TRUE(a.log->contains(LogLevel::info, "paired (v2)"));

    const MachineInventory fetched = b.client().inventory(recordOfA(), b.id);
    // Comparing the encoded text is stricter than comparing values: it would also catch a
    // different order or spelling of the same content.
    EXPECT_EQ(fetched.encoded(), a.inventory.encoded());
    EXPECT_EQ(fetched, a.inventory);
}

// The answering Mac keeps the written form of an inventory it served; a
// changed inventory must still reach the asking Mac as it now is.
TEST_F(Pair, AnInventoryChangedBetweenTwoRequestsIsServedAsItNowIs) {
    pairBWithA();
    EXPECT_EQ(b.client().inventory(recordOfA(), b.id), a.inventory);

    // Changes the member that A's inventory callback reads, with no notice to the routes. A reply
    // built from a kept text of the old inventory would fail the comparison below.
    a.inventory.settings["dock"] = R"({"autohide":false,"tilesize":48})";
    a.inventory.warnings.clear();
    const MachineInventory changed = b.client().inventory(recordOfA(), b.id);
    EXPECT_EQ(changed, a.inventory);
    EXPECT_EQ(changed.settings.at("dock"), R"({"autohide":false,"tilesize":48})");

    // Unchanged since: served again, each reply sealed afresh for its request.
    const SecurePeerClient::SealedRequest first = b.client().sealedInventoryRequest(recordOfA(), b.id);
    const SecurePeerClient::SealedRequest second = b.client().sealedInventoryRequest(recordOfA(), b.id);
    const SecurePeerClient::Reply one = postSealed(first, headersOf(first));
    const SecurePeerClient::Reply two = postSealed(second, headersOf(second));
    ASSERT_EQ(one.status, 200);
    ASSERT_EQ(two.status, 200);
    // The plaintext is the same, so equal bodies would mean that a sealed reply had been reused.
    EXPECT_NE(one.body, two.body);
    // Opens by hand what client().inventory would open, with B's key for A in the client role.
    const SecureSession session(*b.keys->key(a.id), SecureSession::Role::client);
    EXPECT_EQ(session.open(one.body, SecurePeerProtocol::replyAAD(first.time, first.requestID)),
              a.inventory.encoded());
    EXPECT_EQ(session.open(two.body, SecurePeerProtocol::replyAAD(second.time, second.requestID)),
              a.inventory.encoded());
    // A reply is bound to the time and identifier of its request. The second reply presented as
    // the answer to the first request must not open, or an old answer could stand in for a new
    // one.
    EXPECT_THROW(session.open(two.body, SecurePeerProtocol::replyAAD(first.time, first.requestID)), SecureError);
}

TEST_F(Pair, AWrongCodeIsRefusedAndTheFifthRefusalIssuesANewCode) {
    const std::string shown = a.code();
    // Changes just the first character, to 1 if it is 0 and to 0 otherwise, so the code keeps its
    // length and surely differs from the one shown.
    const std::string wrong = shown[0] == '0' ? "1" + shown.substr(1) : "0" + shown.substr(1);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const SetupError error = setupErrorOf(
            [&] { b.client().pair("127.0.0.1", a.port(), wrong, b.identity(), *b.pairing); });
        EXPECT_EQ(error.description(), "the pairing code is wrong or has expired") << attempt;
        // Refusals one to four leave the code alone; the fifth replaces it, which is checked after
        // the loop. A's clock stands still throughout, so the change can't come from a code
        // running out.
        if (attempt < 5) {
            EXPECT_EQ(a.code(), shown) << attempt;
        }
    }
    EXPECT_NE(a.code(), shown);
    EXPECT_TRUE(a.log->contains(LogLevel::notice, "v2 pairing refused: wrong code"));
    // A refused pairing must leave nothing behind on either side, neither record nor key.
    EXPECT_TRUE(b.pairing->peers().empty());
    EXPECT_FALSE(a.keys->key(b.id));
    EXPECT_FALSE(b.keys->key(a.id));
}

TEST_F(Pair, AFinishWithoutAStartOrAfterTheHandshakeExpiredIsAConflict) {
    // The confirmation has the right length but made-up content. It doesn't matter here: with no
    // handshake pending, the answer is 409 whatever it holds.
    const std::string finish = PairFinishBody{b.id, std::string(32, 'x')}.encoded();
    const auto client = b.client();
    auto reply = client.post("127.0.0.1", a.port(), SecurePeerProtocol::pairFinishPath, finish, {});
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(PeerClient::errorMessage(reply.body), "pairing not started or timed out");

    const auto key = Crypto::X25519PrivateKey::generate();
    // Starts by hand and never finishes, which leaves a handshake pending on A.
    const std::string start =
        PairStartBody{b.identity(), {key.publicKey(), SecurePeerProtocol::randomBytes(16)}}.encoded();
    reply = client.post("127.0.0.1", a.port(), SecurePeerProtocol::pairStartPath, start, {});
    ASSERT_EQ(reply.status, 200);
    // The reply to a start has the same form as the start itself, so one decoder reads both. The
    // port shows that the identity is asked for after the server was bound.
    EXPECT_EQ(PairStartBody::decode(reply.body).identity.port, a.port());
    // Only A's clock moves, since the answering Mac decides when a pending handshake has run out.
    a.clock->set(a.clock->now() + 121s);
    reply = client.post("127.0.0.1", a.port(), SecurePeerProtocol::pairFinishPath, finish, {});
    EXPECT_EQ(reply.status, 409);
    // success turns a reply that isn't a success into a SetupError that carries the status and the
    // server's own message.
    const SetupError error = setupErrorOf([&] { SecurePeerClient::success(reply); });
    EXPECT_EQ(error.description(),
              "the other Mac refused the request (409): pairing not started or timed out");
}

TEST_F(Pair, ABusyAnswererIsAskedOnceMoreAfterASecondThenReportedBusy) {
    // With both slots taken, the finish step can't get one for its key derivation and is answered
    // as busy. The start step needs none and still succeeds.
    ASSERT_TRUE(a.routes->limiter().tryAcquire());
    ASSERT_TRUE(a.routes->limiter().tryAcquire());
    // Requests are stamped with the time B's scheduler has reached.
    a.recorder->stampWith(b.clock);
    // pair blocks in the manual scheduler between its two attempts, so it has to run on another
    // thread while this one moves the time.
    auto attempt = std::async(std::launch::async, [&] {
        return setupErrorOf([&] { b.client().pair("127.0.0.1", a.port(), a.code(), b.identity(), *b.pairing); });
    });
    // Advancing before the client sleeps would be lost on it: the sleep would then begin after the
    // step and wait for a second that nobody adds. The 60 s are real time and just limit a hang.
    ASSERT_TRUE(b.scheduler->waitForSleepers(1, 60s));
    b.scheduler->advance(1s);
    const SetupError error = attempt.get();
    EXPECT_EQ(error.description(), "can't reach 127.0.0.1: the other Mac is busy, try again");

    std::vector<Recorder::Seen> finishes;
    int starts = 0;
    for (const auto& seen : a.recorder->seen()) {
        if (seen.path == SecurePeerProtocol::pairFinishPath) finishes.push_back(seen);
        if (seen.path == SecurePeerProtocol::pairStartPath) ++starts;
    }
    // Just the finish is repeated. A second start would replace the pending handshake and its
    // nonces, and the confirmation already computed would no longer fit.
    EXPECT_EQ(starts, 1);
    ASSERT_EQ(finishes.size(), 2u);
    // Exactly one second, not roughly, because both stamps come from B's manual clock, which moves
    // only through advance.
    EXPECT_EQ(finishes[1].at - finishes[0].at, 1s);

    // The handshake was never taken, so a free slot lets the same Macs pair.
    a.routes->limiter().release();
    // Gives back the second of the two slots taken at the top, so the limiter is as it was before
    // the test.
    a.routes->limiter().release();
    EXPECT_NO_THROW(pairBWithA());
}

TEST_F(Pair, TheSameSealedRequestTwiceIsAReplay) {
    pairBWithA();
    // Sealed once and posted twice, so time, identifier and body are the same. Going through
    // client().inventory twice would seal two requests with different identifiers, and neither
    // would be a replay.
    const auto request = b.client().sealedInventoryRequest(recordOfA(), b.id);
    EXPECT_EQ(postSealed(request, headersOf(request)).status, 200);
    const auto again = postSealed(request, headersOf(request));
    // The second copy still has valid headers and a valid tag; the remembered identifier alone
    // gets it refused.
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(PeerClient::errorMessage(again.body), "replay");
    EXPECT_TRUE(a.log->contains(LogLevel::notice, "v2 request refused: replayed"));
}

TEST_F(Pair, RequestsMoreThanFiveMinutesFromTheServersClockAreRefusedWithItsTime) {
    pairBWithA();
    const auto late = b.client().sealedInventoryRequest(recordOfA(), b.id);
    // The request is stamped T and A's clock now reads T + 301, one second beyond maxSkew.
    a.clock->set(a.clock->now() + 301s);
    const auto refused = postSealed(late, headersOf(late));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(PeerClient::errorMessage(refused.body), "clock");
    ASSERT_NE(refused.header("x-quillmere-time"), nullptr);
    // The server names its own time so that the asking Mac can work out the difference. The sum
    // holds because both manual clocks start at the same time.
    EXPECT_EQ(*refused.header("x-quillmere-time"), std::to_string(late.time + 301));

    a.clock->set(a.clock->now() - 1s);
    // With A's clock set back to T + 300 the difference is exactly the limit, which is still
    // allowed. B's clock hasn't moved, so this new request carries the same time as the refused
    // one.
    const auto edge = b.client().sealedInventoryRequest(recordOfA(), b.id);
    EXPECT_EQ(postSealed(edge, headersOf(edge)).status, 200);
}

TEST_F(Pair, AClockRefusalBecomesTheSkewSeenFromThisMac) {
    pairBWithA();
    b.clock->set(a.clock->now() - 400s);
    const SecureError error = secureErrorOf([&] { b.client().inventory(recordOfA(), b.id); });
    EXPECT_EQ(error.kind(), SecureError::Case::clockSkew);
    // The sign is seen from the asking Mac: its own time minus the server's, so -400 means that B
    // is 400 s behind A.
    EXPECT_EQ(error.seconds(), -400);
}

TEST_F(Pair, MalformedHeadersAreRefusedBeforeAnyKeyLookup) {
    pairBWithA();
    const auto request = b.client().sealedInventoryRequest(recordOfA(), b.id);
    // The same identifier in upper case, to show that it is refused rather than folded to lower
    // case.
    std::string upper = request.requestID;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // In turn: no time header, a negative time, an identifier in upper case, and a machine
    // identifier with a bar. The body stays validly sealed throughout, so the headers alone cause
    // the refusal.
    const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
        {{"X-Quillmere-Machine", idB}, {"X-Quillmere-Request", request.requestID}},
        {{"X-Quillmere-Machine", idB}, {"X-Quillmere-Time", "-1"}, {"X-Quillmere-Request", request.requestID}},
        {{"X-Quillmere-Machine", idB}, {"X-Quillmere-Time", std::to_string(request.time)},
         {"X-Quillmere-Request", upper}},
        {{"X-Quillmere-Machine", "a|b"}, {"X-Quillmere-Time", std::to_string(request.time)},
         {"X-Quillmere-Request", request.requestID}},
    };
    const int before = a.keys->lookups;
    for (const auto& headers : cases) {
        const auto reply = postSealed(request, headers);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(PeerClient::errorMessage(reply.body), "bad request");
    }
    // An unchanged count shows that the headers are checked first, before the key store is opened
    // for a sender whose name isn't even well formed.
    EXPECT_EQ(a.keys->lookups, before);
}

// The asking Mac looks the key up again before it opens the reply; a key
// that changed in between (a new pairing) opens nothing sealed with the old.
TEST_F(Pair, TheReplyIsOpenedWithTheKeyAsItIsLookedUpAgain) {
    pairBWithA();
    // Fetching an inventory takes two lookups on B: before + 1 to seal the request and before + 2
    // to open the reply.
    const int before = b.keys->lookups;
    b.keys->beforeLookup = [&](int lookup) {
        // The hook runs before the file is read, so the second lookup already returns the replaced
        // key. Saving isn't counted as a lookup and can't set off the hook again.
        if (lookup == before + 2) b.keys->save(SymmetricKey(std::string(32, '\x5a')), a.id);
    };
    EXPECT_EQ(secureErrorOf([&] { b.client().inventory(recordOfA(), b.id); }), SecureError::tampered());
    EXPECT_EQ(b.keys->lookups, before + 2);

    // With the key A holds back in place, the same two lookups open the reply.
    b.keys->beforeLookup = nullptr;
    // Reading A's key counts on A's store, not on B's.
    b.keys->save(*a.keys->key(b.id), a.id);
    EXPECT_EQ(b.client().inventory(recordOfA(), b.id), a.inventory);
}

TEST_F(Pair, RefusalsMapToTheErrorsTheAppWords) {
    pairBWithA();
    // Unknown to A: its key for B is gone.
    a.keys->remove(b.id);
    // B still has its key and seals as usual; the refusal comes from A, and its text is passed on
    // with the status.
    SetupError error = setupErrorOf([&] { b.client().inventory(recordOfA(), b.id); });
    EXPECT_EQ(error.description(), "the other Mac refused the request (401): not paired");

    // Unknown to B: nothing is sent.
    const std::size_t sent = a.recorder->seen().size();
    // A copy of A's record under an identifier for which B has no key. Address and port still lead
    // to A, so a request sent by mistake would show up in A's recorder.
    PeerRecord stranger = recordOfA();
    stranger.machineID = MachineID("C0000000-0000-4000-8000-00000000000C");
    stranger.name = "Attic";
    error = setupErrorOf([&] { b.client().inventory(stranger, b.id); });
    EXPECT_EQ(error.description(), "no paired Mac called 'Attic'");
    EXPECT_EQ(a.recorder->seen().size(), sent);

    // Nothing listens: a port that was bound for a moment and let go.
    PeerRecord gone = recordOfA();
    gone.port = unusedPort();
    error = setupErrorOf([&] { b.client().inventory(gone, b.id); });
    // rfind with position 0 tests the beginning only. What follows the prefix is the system's
    // reason, whose wording can vary.
    EXPECT_EQ(error.description().rfind("can't reach 127.0.0.1: ", 0), 0u) << error.description();
    const std::uint16_t port = a.port();

    EXPECT_EQ(setupErrorOf([&] { b.client().pair("127.0.0.1", port, "not a code!", b.identity(), *b.pairing); })
                  .description(),
              "the pairing code is wrong or has expired");
    // The code is well formed here, so it is the slash in the host that is reported.
    EXPECT_EQ(setupErrorOf([&] { b.client().pair("127.0.0.1/x", port, "ABCD-EFGH", b.identity(), *b.pairing); })
                  .description(),
              "can't reach 127.0.0.1/x: bad address");
}

// Two copies on one computer swap ports when they start in the other order:
// B's saved address for A is then B's own server. B must say so instead of
// sealing a request for itself (which its own server refuses as "not paired"),
// and must not ask its own server to pair with itself ("bad pairing request").
TEST_F(Pair, AnAddressOfThisMacsOwnServerIsRefusedBeforeAnythingIsSealedOrSent) {
    pairBWithA();
    b.serve();
    // Built by hand because Mac::client() passes no OwnServer, and without it the client can't
    // tell its own address from another's.
    const SecurePeerClient client(b.keys, 15, [clock = b.clock] { return clock->now(); }, b.scheduler,
                                  OwnServer{b.port(), true});
    // Still names A by identifier, but leads to B's port: the state after the two copies have
    // swapped ports.
    PeerRecord swapped = recordOfA();
    swapped.port = b.port();
    const int lookups = b.keys->lookups;

    try {
        client.inventory(swapped, b.id);
        ADD_FAILURE() << "a sealed request went to this Mac's own server";
    } catch (const AddressLeadsHere& error) {
        // The error tells a saved address from one just typed, since the advice differs: find or
        // pair again in one case, enter another address in the other.
        EXPECT_EQ(error.given(), AddressLeadsHere::Given::saved);
        EXPECT_EQ(error.description(), "its saved address 127.0.0.1:" + std::to_string(b.port()) +
                                           " now leads to this Mac; once it has been found at its new address "
                                           "(or paired again), press Compare Again");
    }
    try {
        // Given by name instead of number, so the check has to recognise localhost as this Mac
        // too.
        client.pair("localhost", b.port(), b.code(), b.identity(), *b.pairing);
        ADD_FAILURE() << "this Mac asked its own server to pair with it";
    } catch (const AddressLeadsHere& error) {
        EXPECT_EQ(error.given(), AddressLeadsHere::Given::toPair);
        EXPECT_EQ(error.description(), "localhost:" + std::to_string(b.port()) +
                                           " leads to this Mac itself; pair with the address the other Mac shows");
    }
    // B's recorder sees each request that its server hands on, so an empty list proves that
    // neither call got that far.
    EXPECT_TRUE(b.recorder->seen().empty());
    EXPECT_EQ(b.keys->lookups, lookups);  // refused before a key was looked up to seal with
    // The record saved when pairing with A must stay as it was; a refused address is no reason to
    // change or drop it.
    EXPECT_EQ(b.pairing->peers(), std::vector<PeerRecord>{recordOfA()});

    // A's real address, on a port of its own, is reached as before.
    EXPECT_EQ(client.inventory(recordOfA(), b.id), a.inventory);
    EXPECT_TRUE(b.recorder->seen().empty());
}

// One member that isn't text spoils the whole object: "n":1 hides an "error" that is fine by
// itself. Text that isn't JSON, or is empty, gives no message instead of throwing.
TEST(PeerClientErrorMessage, ReadsOnlyAnAllTextObjectsErrorMember) {
    EXPECT_EQ(PeerClient::errorMessage(R"({"error":"busy"})"), "busy");
    EXPECT_EQ(PeerClient::errorMessage(R"({"error":"busy","more":"x"})"), "busy");
    EXPECT_EQ(PeerClient::errorMessage(R"({"error":"busy","n":1})"), std::nullopt);
    EXPECT_EQ(PeerClient::errorMessage(R"({"other":"x"})"), std::nullopt);
    EXPECT_EQ(PeerClient::errorMessage("busy"), std::nullopt);
    EXPECT_EQ(PeerClient::errorMessage(""), std::nullopt);
}

// An independent client in Python pairs with our server, fetches the sealed
// inventory and opens it: the protocol is not merely self-consistent.
constexpr const char* pythonClient = R"PY(
import sys, json, struct, hashlib, hmac, base64, os, time, http.client
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives import hashes, serialization

port, code, my_id, my_name, c2s, s2c, salt = sys.argv[1:]
port = int(port)
raw = lambda k: k.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
b64 = lambda b: base64.b64encode(b).decode()

def post(path, body, headers={}):
    conn = http.client.HTTPConnection('127.0.0.1', port, timeout=30)
    h = {'Content-Type': 'application/octet-stream'}
    h.update(headers)
    conn.request('POST', path, body=body, headers=h)
    r = conn.getresponse()
    data = r.read()
    conn.close()
    return r.status, data

me = {'machineID': my_id, 'name': my_name, 'port': 40000, 'protocolVersion': 1}
key = X25519PrivateKey.generate()
nonce = os.urandom(16)
status, body = post('/v2/pair/start', json.dumps({'identity': me, 'offer': {'publicKey': b64(raw(key.public_key())), 'nonce': b64(nonce)}}))
assert status == 200, (status, body)
theirs = json.loads(body)
their_pub = base64.b64decode(theirs['offer']['publicKey'], validate=True)
their_nonce = base64.b64decode(theirs['offer']['nonce'], validate=True)
server = theirs['identity']

def field(b):
    return struct.pack('>I', len(b)) + b
fields = [my_id.encode(), my_name.encode(), struct.pack('>H', 40000),
          server['machineID'].encode(), server['name'].encode(), struct.pack('>H', server['port']),
          raw(key.public_key()), nonce, their_pub, their_nonce]
transcript = hashlib.sha256(b''.join(field(f) for f in fields)).digest()
shared = key.exchange(X25519PublicKey.from_public_bytes(their_pub))
stretched = hashlib.scrypt(code.encode(), salt=nonce + their_nonce, n=32768, r=8, p=1, maxmem=64 * 1024 * 1024, dklen=32)
lower, higher = sorted([raw(key.public_key()), their_pub])
okm = HKDF(algorithm=hashes.SHA256(), length=96, salt=bytes.fromhex(salt), info=lower + higher + transcript).derive(shared + stretched)
session = okm[:32]
client_confirm = hmac.new(okm[32:64], b'client', hashlib.sha256).digest()
server_confirm = hmac.new(okm[64:96], b'server', hashlib.sha256).digest()
status, body = post('/v2/pair/finish', json.dumps({'machineID': my_id, 'clientConfirm': b64(client_confirm)}))
assert status == 200, (status, body)
assert hmac.compare_digest(base64.b64decode(json.loads(body)['serverConfirm'], validate=True), server_confirm)

send = HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=bytes.fromhex(c2s)).derive(session)
receive = HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=bytes.fromhex(s2c)).derive(session)
t = str(int(os.environ['REQUEST_TIME']))
rid = os.urandom(16).hex()
aad = ('POST /v2/inventory|' + my_id + '|' + t + '|' + rid).encode()
n = os.urandom(12)
sealed = n + ChaCha20Poly1305(send).encrypt(n, b'{}', aad)
status, body = post('/v2/inventory', sealed, {'X-Quillmere-Machine': my_id, 'X-Quillmere-Time': t, 'X-Quillmere-Request': rid})
assert status == 200, (status, body)
plain = ChaCha20Poly1305(receive).decrypt(body[:12], body[12:], ('reply|' + t + '|' + rid).encode())
sys.stdout.write(plain.hex())
)PY";

// The script derives everything itself. It hashes the length-prefixed fields of both sides, joins
// the X25519 secret with scrypt of the code, and cuts 96 bytes of HKDF output into a session key
// and two confirmation keys of 32 bytes each. The public keys go in sorted, so both ends feed HKDF
// the same bytes without agreeing on who is first. Any difference from the server shows up as a
// failed assert or a tag that doesn't match.
TEST_F(Pair, AnIndependentPythonClientPairsAndOpensTheInventory) {
    ProcessCommandRunner runner;
    // The request time comes from A's manual clock, handed over in the environment.
    const CommandResult result =
        runner.run("/usr/bin/python3",
                   {"-c", pythonClient, std::to_string(a.port()), a.code(), idB, "Python Mac",
                    SecurePeerProtocol::hex(SecureSession::clientToServerInfo()),
                    SecurePeerProtocol::hex(SecureSession::serverToClientInfo()),
                    SecurePeerProtocol::hex(SecureHandshake::hkdfSalt())},
                   {{"REQUEST_TIME", std::to_string(a.seconds())}}, nullptr);
    // Asserted first, with the script's error output, because a Python traceback says far more
    // than a mismatch in the comparison that follows.
    ASSERT_EQ(result.status, 0) << result.stderrText;
    // The script writes without a trailing newline, so the text is compared as it is.
    EXPECT_EQ(result.stdoutText, SecurePeerProtocol::hex(a.inventory.encoded()));
    ASSERT_EQ(a.pairing->peers().size(), 1u);
    // The name comes from the identity sent in the start step and was kept until the finish, whose
    // body carries just the identifier and the confirmation.
    EXPECT_EQ(a.pairing->peers()[0].name, "Python Mac");
}

}  // namespace
}  // namespace quillmere
