// Pairing and the sealed inventory fetch over loopback, each beside its floor:
// a pairing can't cost less than the two scrypt derivations it needs (one per
// Mac), and a sealed fetch can't cost less than one plain HTTP round trip of
// the same bytes through the same server and client. Goals: pairing within
// 1.1× of its floor, the sealed fetch within 2×. Wall-clock time: both sides
// of each exchange run in this process on other threads. The cases named
// "BesideFloor" run ours and the floor turn about in one case
// (bench/support/SideBySide.hpp), which is what to read on a busy machine.
//
// A pairing is timed from the typed code to the stored pairing on both Macs.
// The answering Mac's code is read before that, untimed: it was on its screen
// before anyone typed it (and reading it after a pairing issues and stores a
// new one).
#include "Platform/Crypto.hpp"
#include "Platform/HTTPFetch.hpp"
#include "SyncCore/Peer/PeerRouter.hpp"
#include "SyncCore/Peer/PeerServer.hpp"
#include "SyncCore/Secure/FilePeerKeyStore.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Secure/PairingStore.hpp"
#include "SyncCore/Secure/PrivateFiles.hpp"
#include "SyncCore/Secure/SecureHandshake.hpp"
#include "SyncCore/Secure/SecurePeerClient.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Secure/SecurePeerRoutes.hpp"
#include "SyncCore/Secure/SecureSession.hpp"
#include "bench/support/SideBySide.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace quillmere;
using namespace std::chrono_literals;

// The clock of both Macs. It can be moved on: the answering Mac remembers at
// most 4096 request identifiers from one Mac for 600 s, and a long run makes
// more requests than that.
std::atomic<std::int64_t> skippedSeconds{0};

Date now() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) +
           std::chrono::seconds(skippedSeconds.load());
}

// Called once per sealed request: every 4000 requests the clock moves past the
// replay window, so the answering Mac has forgotten the earlier identifiers.
void countRequest() {
    static thread_local int requests = 0;
    if (++requests % 4000 == 0) skippedSeconds += 601;
}

std::filesystem::path freshFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("quillmere-bench-" + name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// About 256 KiB of inventory: one large settings area and a few small ones.
MachineInventory largeInventory(const MachineID& id) {
    std::string payload = "{\"entries\":[";
    for (int i = 0; payload.size() < 256 * 1024; ++i) {
        if (i > 0) payload += ',';
        payload += "{\"key\":\"setting-" + std::to_string(i) + "\",\"value\":" + std::to_string(i * 7) + "}";
    }
    payload += "]}";
    return MachineInventory(id, "Studio", "15.4", "arm64", std::chrono::floor<std::chrono::seconds>(now()), {}, {},
                            {{"dock", payload}, {"finder", R"({"ShowPathbar":true})"}}, {});
}

struct Mac {
    explicit Mac(const std::string& machine, const std::string& computerName)
        : folder(freshFolder(computerName)),
          id(machine),
          name(computerName),
          keys(std::make_shared<FilePeerKeyStore>(folder / "peer-keys")),
          pairing(std::make_shared<PairingStore>(folder, [] { return PairingCode::generate(); })),
          inventory(largeInventory(id)) {}
    ~Mac() {
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void serve() {
        // As the app's inventory cache does while its capture is fresh: every
        // request gets the one capture.
        auto capture = std::make_shared<const MachineInventory>(inventory);
        auto routes = std::make_shared<SecurePeerRoutes>(
            [this] { return PeerIdentity{id, name, server ? server->boundPort() : std::uint16_t{0}, 1}; }, pairing,
            keys, [capture] { return capture; }, [] { return now(); }, 2, Logger("bench", LogLevel::critical));
        auto router = std::make_shared<PeerRouter>(PeerIdentity{id, name, 0, 1}, routes,
                                                   [this] { return server ? server->boundPort() : std::uint16_t{0}; });
        server = PeerServer::make(router, 10s, 60s, 32, Logger("bench", LogLevel::critical));
        server->start(0, true);
    }

    SecurePeerClient client() const { return SecurePeerClient(keys, 15, [] { return now(); }); }

    std::filesystem::path folder;
    MachineID id;
    std::string name;
    std::shared_ptr<FilePeerKeyStore> keys;
    std::shared_ptr<PairingStore> pairing;
    MachineInventory inventory;
    std::shared_ptr<PeerServer> server;
};

// Studio serving, and Laptop paired with it.
struct PairedMacs {
    Mac a{"A1B2C3D4-0000-4000-8000-00000000000A", "Studio"};
    Mac b{"B1B2C3D4-0000-4000-8000-00000000000B", "Laptop"};
    PeerRecord record = pair();

    PeerRecord pair() {
        a.serve();
        return b.client().pair("127.0.0.1", a.server->boundPort(), a.pairing->currentCode(now()),
                               PeerIdentity{b.id, b.name, 47831, 1}, *b.pairing);
    }
};

void BM_PairEndToEnd(benchmark::State& state) {
    Mac a("A1B2C3D4-0000-4000-8000-00000000000A", "Studio");
    Mac b("B1B2C3D4-0000-4000-8000-00000000000B", "Laptop");
    a.serve();
    const PeerIdentity me{b.id, b.name, 47831, 1};
    for (auto _ : state) {
        state.PauseTiming();
        const std::string code = a.pairing->currentCode(now());
        state.ResumeTiming();
        const PeerRecord record = b.client().pair("127.0.0.1", a.server->boundPort(), code, me, *b.pairing);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_PairEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void twoScryptDerivations() {
    const Crypto::ScryptParameters parameters{SecureHandshake::scryptN, SecureHandshake::scryptR,
                                              SecureHandshake::scryptP, SecureHandshake::scryptMemoryCeiling()};
    const std::string salt(32, '\x5a');
    for (int side = 0; side < 2; ++side) {
        auto stretched = Crypto::scrypt("K7M2P9QX", salt, parameters, 32);
        if (!stretched) throw std::runtime_error("scrypt failed");
        benchmark::DoNotOptimize(stretched);
    }
}

void BM_TwoScryptDerivationsFloor(benchmark::State& state) {
    for (auto _ : state) twoScryptDerivations();
}
BENCHMARK(BM_TwoScryptDerivationsFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// What a pairing must add to its two derivations: five durable writes. The
// answering Mac stores its used-up code, then the key, then the peer record;
// the typing Mac the key and the record. Each is a whole-file replacement
// made durable (the file, then its folder), as the pairing itself does them.
void BM_PairPartFiveDurableWrites(benchmark::State& state) {
    const std::filesystem::path folder = freshFolder("writes");
    const std::string peers(420, 'p');
    const std::string keys(100, 'k');
    for (auto _ : state) {
        PrivateFiles::writePrivately(peers, folder / "peers-a.json");
        PrivateFiles::writePrivately(keys, folder / "keys-a.json");
        PrivateFiles::writePrivately(peers, folder / "peers-a.json");
        PrivateFiles::writePrivately(keys, folder / "keys-b.json");
        PrivateFiles::writePrivately(peers, folder / "peers-b.json");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_PairPartFiveDurableWrites)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PairBesideFloor(benchmark::State& state) {
    Mac a("A1B2C3D4-0000-4000-8000-00000000000A", "Studio");
    Mac b("B1B2C3D4-0000-4000-8000-00000000000B", "Laptop");
    a.serve();
    const PeerIdentity me{b.id, b.name, 47831, 1};
    std::string code;
    bench::sideBySide(
        state,
        [&] {
            const PeerRecord record = b.client().pair("127.0.0.1", a.server->boundPort(), code, me, *b.pairing);
            benchmark::DoNotOptimize(record);
        },
        [] { twoScryptDerivations(); }, [&] { code = a.pairing->currentCode(now()); }, 1e3, "ms");
}
BENCHMARK(BM_PairBesideFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(15.0);

void BM_SealedInventoryFetch256KiB(benchmark::State& state) {
    PairedMacs macs;
    Mac& a = macs.a;
    Mac& b = macs.b;
    const PeerRecord& record = macs.record;
    for (auto _ : state) {
        countRequest();
        const MachineInventory fetched = b.client().inventory(record, b.id);
        benchmark::DoNotOptimize(fetched);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(a.inventory.encoded().size()));
}
BENCHMARK(BM_SealedInventoryFetch256KiB)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The same bytes, unsealed, through the same server and HTTP client.
class PlainBytes final : public PeerRequestHandler {
public:
    explicit PlainBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    HTTPResponse handle(const HTTPRequest&, const PeerConnectionInfo&) override {
        return HTTPResponse(200, {{"Content-Type", "application/octet-stream"}}, HTTPBody::data(bytes_));
    }

private:
    std::string bytes_;
};

// A server answering every request with the same bytes, unsealed, and one
// plain round trip to it through the peer client's HTTP layer.
class PlainRoundTrip {
public:
    explicit PlainRoundTrip(std::string bytes)
        : size_(bytes.size()),
          server_(PeerServer::make(std::make_shared<PlainBytes>(std::move(bytes)), 10s, 60s, 32,
                                   Logger("bench", LogLevel::critical))) {
        server_->start(0, true);
        url_ = "http://127.0.0.1:" + std::to_string(server_->boundPort()) + "/v2/inventory";
        options_.maxBytes = SecurePeerClient::maxReplyBytes;
    }

    void fetch() const {
        const HTTPFetch::PostReply reply = HTTPFetch::post(url_, "{}", {}, options_);
        if (reply.body.size() != size_) throw std::runtime_error("short reply");
        benchmark::DoNotOptimize(reply);
    }

private:
    std::size_t size_;
    std::shared_ptr<PeerServer> server_;
    std::string url_;
    HTTPFetch::Options options_;
};

void BM_PlainRoundTripFloor(benchmark::State& state) {
    const std::string bytes = largeInventory(MachineID("A")).encoded();
    const PlainRoundTrip plain(bytes);
    for (auto _ : state) plain.fetch();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainRoundTripFloor)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// What a sealed fetch does beyond the plain round trip, each part alone on
// the same inventory: the answering Mac writes the JSON (only when the
// inventory changed since it last answered), seals it, and looks the asking
// Mac's key up; the asking Mac looks the key up twice, opens and reads.
const MachineInventory& partsInventory() {
    static const MachineInventory inventory = largeInventory(MachineID("A1B2C3D4-0000-4000-8000-00000000000A"));
    return inventory;
}

void BM_FetchPartEncodeInventory(benchmark::State& state) {
    for (auto _ : state) {
        const std::string bytes = partsInventory().encoded();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_FetchPartEncodeInventory)->Unit(benchmark::kMicrosecond);

void BM_FetchPartDecodeInventory(benchmark::State& state) {
    const std::string bytes = partsInventory().encoded();
    for (auto _ : state) {
        const MachineInventory decoded = MachineInventory::decode(bytes);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_FetchPartDecodeInventory)->Unit(benchmark::kMicrosecond);

void BM_FetchPartSealAndOpen(benchmark::State& state) {
    const SymmetricKey key(std::string(32, '\x33'));
    const std::string bytes = partsInventory().encoded();
    const std::string aad = SecurePeerProtocol::replyAAD(1767225600, "0123456789abcdef0123456789abcdef");
    for (auto _ : state) {
        const std::string sealed = SecureSession(key, SecureSession::Role::server).seal(bytes, aad);
        const std::string opened = SecureSession(key, SecureSession::Role::client).open(sealed, aad);
        benchmark::DoNotOptimize(opened.data());
    }
}
BENCHMARK(BM_FetchPartSealAndOpen)->Unit(benchmark::kMicrosecond);

void BM_FetchPartKeyLookup(benchmark::State& state) {
    Mac a("A1B2C3D4-0000-4000-8000-00000000000A", "Studio");
    const MachineID other("B1B2C3D4-0000-4000-8000-00000000000B");
    a.keys->save(SymmetricKey(std::string(32, '\x33')), other);
    for (auto _ : state) {
        const auto key = a.keys->key(other);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_FetchPartKeyLookup)->Unit(benchmark::kMicrosecond);

void BM_SealedInventoryFetchBesideFloor(benchmark::State& state) {
    PairedMacs macs;
    Mac& a = macs.a;
    Mac& b = macs.b;
    const PeerRecord& record = macs.record;

    const PlainRoundTrip plain(a.inventory.encoded());

    bench::sideBySide(
        state,
        [&] {
            countRequest();
            const MachineInventory fetched = b.client().inventory(record, b.id);
            benchmark::DoNotOptimize(fetched);
        },
        [&] { plain.fetch(); }, 1e6, "us");
}
BENCHMARK(BM_SealedInventoryFetchBesideFloor)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
