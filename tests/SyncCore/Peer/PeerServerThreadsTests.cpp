#include "Platform/Logger.hpp"
#include "Platform/TCPSocket.hpp"
#include "Platform/ThreadName.hpp"
#include "SyncCore/Peer/PeerServer.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/BoundedWaits.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

class OkHandler final : public PeerRequestHandler {
public:
    HTTPResponse handle(const HTTPRequest& request, const PeerConnectionInfo&) override {
        return HTTPResponse(200, {}, HTTPBody::data(request.path));
    }
};

std::shared_ptr<PeerServer> startServer(std::shared_ptr<PeerRequestHandler> handler, PeerServerLimits limits = {}) {
    auto server = PeerServer::make(std::move(handler), 10s, 60s, 32,
                                   Logger("velmora.app", LogLevel::info, std::make_shared<RecordingLogHandler>()),
                                   limits);
    server->start(0, true);
    return server;
}

std::shared_ptr<PeerServer> startServer() { return startServer(std::make_shared<OkHandler>()); }

// A small file of /proc, read whole.
std::string readProcFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// Every thread of this process.
std::vector<pid_t> processThreads() {
    std::vector<pid_t> found;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return found;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') found.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
    }
    closedir(tasks);
    return found;
}

// The threads of this process whose system name is `name`.
std::vector<pid_t> threadsNamed(const std::string& name) {
    std::vector<pid_t> found;
    for (const pid_t thread : processThreads()) {
        if (readProcFile("/proc/self/task/" + std::to_string(thread) + "/comm") == name + "\n") found.push_back(thread);
    }
    return found;
}

std::string exchange(std::uint16_t port, const std::string& request) {
    const int fd = TCPSocket::connectLoopback(port);
    TCPSocket::sendAll(fd, request);
    std::string answer;
    char chunk[4096];
    while (true) {
        const auto got = TCPSocket::receiveWithin(fd, chunk, sizeof chunk, 10s);
        if (got.status != TCPSocket::ReceiveStatus::data) break;
        answer.append(chunk, got.count);
    }
    TCPSocket::close(fd);
    return answer;
}

TEST(ThreadName, LongDottedNamesKeepTheirTellingEnd) {
    EXPECT_EQ(ThreadName::systemForm("velmora.peer.accept"), "peer.accept");
    EXPECT_EQ(ThreadName::systemForm("velmora.peer.connection"), "peer.connection");
    EXPECT_EQ(ThreadName::systemForm("short"), "short");
    EXPECT_EQ(ThreadName::systemForm("averyveryverylongname"), "averyveryverylo");
}

TEST(PeerServerThreads, AcceptAndConnectionThreadsCarryTheirNames) {
    auto server = startServer();
    EXPECT_TRUE(testkit::waitUntil([] { return !threadsNamed("peer.accept").empty(); }));
    EXPECT_NE(exchange(server->boundPort(), "GET /x HTTP/1.1\r\n\r\n").find("200 OK"), std::string::npos);
    EXPECT_FALSE(threadsNamed("peer.connection").empty());
}

void ignoreSignal(int) {}

TEST(PeerServerThreads, AnInterruptedReceiveIsResumed) {
    // No SA_RESTART: waits return EINTR. The handler stays for the rest of
    // the process, as a signal may reach an idle thread only later.
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigaction(SIGUSR1, &action, nullptr);

    auto server = startServer();
    const int fd = TCPSocket::connectLoopback(server->boundPort());
    TCPSocket::sendAll(fd, "GET /interrupted HTTP/1.1\r\n");
    // Signal every connection thread while the request is half in.
    ASSERT_TRUE(testkit::waitUntil([] { return !threadsNamed("peer.connection").empty(); }));
    for (int round = 0; round < 5; ++round) {
        for (pid_t tid : threadsNamed("peer.connection")) syscall(SYS_tgkill, getpid(), tid, SIGUSR1);
    }
    TCPSocket::sendAll(fd, "\r\n");
    std::string answer;
    char chunk[4096];
    while (true) {
        const auto got = TCPSocket::receiveWithin(fd, chunk, sizeof chunk, 10s);
        if (got.status != TCPSocket::ReceiveStatus::data) break;
        answer.append(chunk, got.count);
    }
    TCPSocket::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}

// CPU time (clock ticks) the thread has used, read through an open stat file:
// user and system time are the 14th and 15th fields.
long cpuTicks(int statFile) {
    char text[1024] = {};
    const ssize_t got = pread(statFile, text, sizeof text - 1, 0);
    if (got <= 0) return -1;
    const char* cursor = std::strrchr(text, ')');
    if (!cursor) return -1;
    for (int field = 2; field < 14 && cursor; ++field) cursor = std::strchr(cursor + 1, ' ');
    if (!cursor) return -1;
    char* end = nullptr;
    const long utime = std::strtol(cursor + 1, &end, 10);
    const long stime = std::strtol(end, nullptr, 10);
    return utime + stime;
}

TEST(PeerServerThreads, RunningOutOfDescriptorsBacksOffAndRecovers) {
    // Servers of earlier tests must be gone first: a descriptor they close
    // late would let the accept below succeed.
    ASSERT_TRUE(testkit::waitUntil([] { return threadsNamed("peer.accept").empty(); }));
    auto server = startServer();
    ASSERT_TRUE(testkit::waitUntil([] { return threadsNamed("peer.accept").size() == 1; }));
    const pid_t acceptThread = threadsNamed("peer.accept").front();
    const int statFile = open(("/proc/self/task/" + std::to_string(acceptThread) + "/stat").c_str(), O_RDONLY);
    ASSERT_GE(statFile, 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);

    // From here no descriptor can be made: the connection made next cannot be
    // accepted, and the listener stays readable.
    rlimit original{};
    getrlimit(RLIMIT_NOFILE, &original);
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit lowered = original;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->boundPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    TCPSocket::sendAll(client, "GET /after HTTP/1.1\r\n\r\n");
    const long before = cpuTicks(statFile);
    char byte;
    // Half a second in real time: what the accept thread does meanwhile is
    // the point. The client has no answer yet.
    const auto waited = TCPSocket::receiveWithin(client, &byte, 1, 500ms);
    const long after = cpuTicks(statFile);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);

    EXPECT_EQ(waited.status, TCPSocket::ReceiveStatus::timedOut);
    // Spinning on the failing accept would burn most of the half second.
    EXPECT_LT(after - before, 5) << "clock ticks used by the accept thread";

    std::string answer;
    char chunk[4096];
    while (true) {
        const auto got = TCPSocket::receiveWithin(client, chunk, sizeof chunk, 10s);
        if (got.status != TCPSocket::ReceiveStatus::data) break;
        answer.append(chunk, got.count);
    }
    TCPSocket::close(client);
    close(statFile);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}


// Exchanges that end with the server's answer, several at once, so that
// connection threads are busy together and some stay waiting for more.
void exchangeTogether(std::uint16_t port, int count) {
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back([port] { EXPECT_NE(exchange(port, "GET /x HTTP/1.1\r\n\r\n").find("200 OK"), std::string::npos); });
    }
    for (auto& client : clients) client.join();
}

TEST(PeerServerStop, StoppingJoinsEveryThreadTheServerStarted) {
    ASSERT_TRUE(testkit::waitUntil([] { return threadsNamed("peer.accept").empty(); }));
    auto server = startServer();
    exchangeTogether(server->boundPort(), 4);
    ASSERT_FALSE(threadsNamed("peer.connection").empty());

    server->stop();
    // Joined, not merely asked to end: nothing of the server runs any more.
    EXPECT_TRUE(threadsNamed("peer.accept").empty());
    EXPECT_TRUE(threadsNamed("peer.connection").empty());
    EXPECT_EQ(server->boundPort(), 0);
    server->stop();  // a second stop does nothing
    EXPECT_THROW(server->start(0, true), SetupError);
}

TEST(PeerServerStop, ReleasingAServerJoinsItsThreads) {
    ASSERT_TRUE(testkit::waitUntil([] { return threadsNamed("peer.accept").empty(); }));
    auto server = startServer();
    exchangeTogether(server->boundPort(), 3);
    server.reset();
    EXPECT_TRUE(threadsNamed("peer.accept").empty());
    EXPECT_TRUE(threadsNamed("peer.connection").empty());
}

TEST(PeerServerStop, ASlowClientIsCutOffRatherThanWaitedFor) {
    auto server = startServer();  // 10 s for each receive
    const int slow = TCPSocket::connectLoopback(server->boundPort());
    TCPSocket::sendAll(slow, "GET /half HTTP/1.1\r\nHost: x");
    ASSERT_TRUE(testkit::waitUntil([] { return !threadsNamed("peer.connection").empty(); }));

    const auto began = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    EXPECT_TRUE(threadsNamed("peer.connection").empty());
    // The peer sees its connection end, with no answer.
    char byte;
    const auto got = TCPSocket::receiveWithin(slow, &byte, 1, 5s);
    EXPECT_NE(got.status, TCPSocket::ReceiveStatus::data);
    EXPECT_NE(got.status, TCPSocket::ReceiveStatus::timedOut);
    TCPSocket::close(slow);
}

class GateHandler final : public PeerRequestHandler {
public:
    HTTPResponse handle(const HTTPRequest&, const PeerConnectionInfo&) override {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        return HTTPResponse(200, {}, HTTPBody::data("late"));
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

TEST(PeerServerStop, AHandlerThatDoesNotReturnHoldsTheStopOnlyForItsBound) {
    ASSERT_TRUE(testkit::waitUntil([] { return threadsNamed("peer.connection").empty(); }));
    auto handler = std::make_shared<GateHandler>();
    PeerServerLimits limits;
    limits.stopWait = 100ms;
    auto server = startServer(handler, limits);
    const int client = TCPSocket::connectLoopback(server->boundPort());
    TCPSocket::sendAll(client, "GET /stuck HTTP/1.1\r\n\r\n");
    {
        std::unique_lock lock(handler->mutex);
        ASSERT_TRUE(handler->changed.wait_for(lock, 10s, [&] { return handler->entered; }));
    }

    const auto began = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_TRUE(threadsNamed("peer.accept").empty());

    // Once the handler returns, its thread ends on its own.
    handler->release();
    server.reset();
    EXPECT_TRUE(testkit::waitUntil([] { return threadsNamed("peer.connection").empty(); }));
    TCPSocket::close(client);
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(PeerServerThreads, HandlersThatNeverReturnKeepTheThreadsBounded) {
    ASSERT_TRUE(testkit::waitUntil([] { return threadsNamed("peer.connection").empty(); }));
    auto handler = std::make_shared<GateHandler>();
    PeerServerLimits limits;
    limits.handlerWait = 20ms;
    auto server = startServer(handler, limits);

    std::map<std::string, int> answers;
    std::size_t mostThreads = 0;
    for (int i = 0; i < 200; ++i) {
        ++answers[statusLine(exchange(server->boundPort(), "GET /capture HTTP/1.1\r\n\r\n"))];
        mostThreads = std::max(mostThreads, processThreads().size());
    }
    EXPECT_LE(mostThreads, 48u);
    // The stuck handlers first take the reserve beyond the places, then the
    // places themselves; from then on newcomers are turned away.
    const int stuck = 32 + limits.overrunThreads;
    EXPECT_EQ(answers, (std::map<std::string, int>{{"HTTP/1.1 500 Internal Server Error", stuck},
                                                    {"HTTP/1.1 503 Service Unavailable", 200 - stuck}}));
    EXPECT_EQ(threadsNamed("peer.connection").size(), static_cast<std::size_t>(stuck));

    // Handlers that return at last give their places back.
    handler->release();
    EXPECT_TRUE(testkit::waitUntil([&] {
        return exchange(server->boundPort(), "GET /after HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n");
    }));
    EXPECT_LE(threadsNamed("peer.connection").size(), static_cast<std::size_t>(stuck));
}

}  // namespace
}  // namespace quillmere
