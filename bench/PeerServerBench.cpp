// GET /ping over loopback, one request per connection, from many concurrent
// clients: requests per second, p99 latency (connect to end of answer) and
// failed requests, for the peer server with its router, side by side with a
// minimal blocking server in this program that accepts, reads the head and
// writes a fixed answer on a single thread: the floor for one request per
// connection. The client counts stay at or below the server's 32 places.
// Beside these, pings from one Mac while another host holds every place with
// silent connections (the server must make room).
//
//   ./bench_PeerServer --benchmark_counters_tabular=true

#include "Platform/Logger.hpp"
#include "Platform/TCPSocket.hpp"
#include "SyncCore/Peer/PeerRouter.hpp"
#include "SyncCore/Peer/PeerServer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quillmere;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int requestsPerIteration = 1'000;
const std::string pingRequest = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The floor: one thread, blocking accept, read until the head ends, one
// write, close. No parsing, no threads per connection, no handler.
class MinimalServer {
public:
    MinimalServer() : listener_(TCPSocket::listen(0, true, 64)) {
        const std::string body = R"({"machineID":"B","name":"Bench","port":1,"protocolVersion":1})";
        answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body;
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~MinimalServer() {
        thread_.request_stop();
        thread_.join();
        TCPSocket::close(listener_.fd);
    }
    std::uint16_t port() const { return listener_.port; }

private:
    void run(std::stop_token stop) {
        char buffer[4096];
        while (!stop.stop_requested()) {
            const TCPSocket::AcceptResult accepted = TCPSocket::acceptWithin(listener_.fd, 100ms);
            if (!accepted.connection) continue;
            const int fd = accepted.connection->fd;
            std::string head;
            while (head.find("\r\n\r\n") == std::string::npos) {
                const auto got = TCPSocket::receiveWithin(fd, buffer, sizeof buffer, 1s);
                if (got.status != TCPSocket::ReceiveStatus::data) break;
                head.append(buffer, got.count);
            }
            TCPSocket::sendAll(fd, answer_);
            TCPSocket::shutdownSending(fd);
            TCPSocket::close(fd);
        }
    }

    TCPSocket::Listener listener_;
    std::string answer_;
    std::jthread thread_;
};

// One connection from `from` (empty: the usual 127.0.0.1): the ping, the
// whole answer, and whether it was 200.
bool ping(std::uint16_t port, const std::string& from = {}) {
    std::string answer;
    try {
        const int fd = TCPSocket::connectLoopback(port, from);
        if (TCPSocket::sendAll(fd, pingRequest)) {
            char buffer[4096];
            while (true) {
                const auto got = TCPSocket::receiveWithin(fd, buffer, sizeof buffer, 10s);
                if (got.status != TCPSocket::ReceiveStatus::data) break;
                answer.append(buffer, got.count);
            }
        }
        TCPSocket::close(fd);
    } catch (const TCPSocket::SocketError&) {
    }
    return answer.starts_with("HTTP/1.1 200 OK\r\n");
}

struct RoundResult {
    std::vector<double> latenciesUs;
    int failed = 0;
};

// `clients` threads share `requests` requests; each opens a connection, sends
// the ping, reads to the end and checks the status line.
RoundResult runRound(std::uint16_t port, int clients, int requests) {
    std::atomic<int> next{0};
    std::vector<RoundResult> perClient(static_cast<std::size_t>(clients));
    {
        std::vector<std::jthread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                RoundResult& mine = perClient[static_cast<std::size_t>(c)];
                while (next.fetch_add(1) < requests) {
                    const auto began = Steady::now();
                    const bool answered = ping(port);
                    const auto took = std::chrono::duration<double, std::micro>(Steady::now() - began).count();
                    if (answered) {
                        mine.latenciesUs.push_back(took);
                    } else {
                        ++mine.failed;
                    }
                }
            });
        }
    }
    RoundResult all;
    for (RoundResult& r : perClient) {
        all.latenciesUs.insert(all.latenciesUs.end(), r.latenciesUs.begin(), r.latenciesUs.end());
        all.failed += r.failed;
    }
    return all;
}

void report(benchmark::State& state, std::vector<double>& latencies, int failed, double seconds) {
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies.empty() ? 0.0 : latencies[(latencies.size() * 99) / 100];
    state.counters["rps"] = static_cast<double>(latencies.size() + static_cast<std::size_t>(failed)) / seconds;
    state.counters["p99_us"] = p99;
    state.counters["failed"] = failed;
    state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
}

template <typename Serve>
void measure(benchmark::State& state, std::uint16_t port) {
    const int clients = static_cast<int>(state.range(0));
    std::vector<double> latencies;
    int failed = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto began = Steady::now();
        RoundResult round = runRound(port, clients, requestsPerIteration);
        const double took = std::chrono::duration<double>(Steady::now() - began).count();
        state.SetIterationTime(took);
        seconds += took;
        latencies.insert(latencies.end(), round.latenciesUs.begin(), round.latenciesUs.end());
        failed += round.failed;
    }
    report(state, latencies, failed, seconds);
}

struct PeerServerSide {};
struct FloorSide {};

void BM_PeerServerPing(benchmark::State& state) {
    auto router = std::make_shared<PeerRouter>(PeerIdentity{MachineID("B"), "Bench", 1, 1}, nullptr);
    auto server = PeerServer::make(router, 10s, 60s, 32,
                                   Logger("velmora.app", LogLevel::info, std::make_shared<RecordingLogHandler>()));
    server->start(0, true);
    measure<PeerServerSide>(state, server->boundPort());
}

void BM_MinimalBlockingServerPing(benchmark::State& state) {
    MinimalServer server;
    measure<FloorSide>(state, server.port());
}

// One host (127.0.0.2) keeps 32 connections open without sending a byte and
// opens a new one whenever the server closes one, while another Mac
// (127.0.0.1) pings every 250 ms for 20 s: the share of pings answered 200,
// and their p99 latency. Real time is the point here, so one iteration.
void BM_PeerServerPingBesideSilentHost(benchmark::State& state) {
    auto router = std::make_shared<PeerRouter>(PeerIdentity{MachineID("B"), "Bench", 1, 1}, nullptr);
    auto server = PeerServer::make(router, 10s, 60s, 32,
                                   Logger("velmora.app", LogLevel::info, std::make_shared<RecordingLogHandler>()));
    server->start(0, true);
    const std::uint16_t port = server->boundPort();
    std::atomic<int> reopened{0};
    for (auto _ : state) {
        std::jthread silentHost([port, &reopened](std::stop_token stop) {
            std::vector<int> held;
            for (int i = 0; i < 32; ++i) held.push_back(TCPSocket::connectLoopback(port, "127.0.0.2"));
            char byte;
            while (!stop.stop_requested()) {
                for (int& fd : held) {
                    const auto got = TCPSocket::receiveWithin(fd, &byte, 1, 0ms);
                    if (got.status == TCPSocket::ReceiveStatus::timedOut) continue;
                    TCPSocket::close(fd);
                    fd = TCPSocket::connectLoopback(port, "127.0.0.2");
                    ++reopened;
                }
                std::this_thread::sleep_for(2ms);
            }
            for (const int fd : held) TCPSocket::close(fd);
        });
        std::this_thread::sleep_for(200ms);  // every place taken first
        std::vector<double> latencies;
        int failed = 0;
        const auto began = Steady::now();
        for (int round = 0; round < 80; ++round) {
            std::this_thread::sleep_until(began + round * 250ms);
            const auto sent = Steady::now();
            if (ping(port, "127.0.0.1")) {
                latencies.push_back(std::chrono::duration<double, std::micro>(Steady::now() - sent).count());
            } else {
                ++failed;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - began).count());
        std::sort(latencies.begin(), latencies.end());
        state.counters["answered_pct"] = 100.0 * static_cast<double>(latencies.size()) / 80.0;
        state.counters["failed"] = failed;
        state.counters["p50_us"] = latencies.empty() ? 0.0 : latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies.empty() ? 0.0 : latencies[(latencies.size() * 99) / 100];
    }
    state.counters["reopened"] = reopened.load();
}

}  // namespace

BENCHMARK(BM_PeerServerPingBesideSilentHost)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MinimalBlockingServerPing)->Arg(1)->Arg(8)->Arg(16)->Arg(32)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerServerPing)->Arg(1)->Arg(8)->Arg(16)->Arg(32)->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
