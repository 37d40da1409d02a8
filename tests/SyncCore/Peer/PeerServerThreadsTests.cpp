#include "Platform/Logger.hpp"
#include "Platform/TCPSocket.hpp"
#include "Platform/ThreadName.hpp"
#include "SyncCore/Peer/PeerServer.hpp"
#include "tests/support/BoundedWaits.hpp"

#include <gtest/gtest.h>

#include <csignal>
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

std::shared_ptr<PeerServer> startServer(PeerServerLimits limits = {}) {
    auto server = PeerServer::make(std::make_shared<OkHandler>(), 10s, 60s, 32,
                                   Logger("velmora.app", LogLevel::info, std::make_shared<RecordingLogHandler>()),
                                   limits);
    server->start(0, true);
    return server;
}

// A small file of /proc, read whole.
std::string readProcFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The threads of this process whose system name is `name`.
std::vector<pid_t> threadsNamed(const std::string& name) {
    std::vector<pid_t> found;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return found;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        if (readProcFile(std::string("/proc/self/task/") + entry->d_name + "/comm") == name + "\n") {
            found.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
        }
    }
    closedir(tasks);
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
    EXPECT_TRUE(testing::waitUntil([] { return !threadsNamed("peer.accept").empty(); }));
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
    ASSERT_TRUE(testing::waitUntil([] { return !threadsNamed("peer.connection").empty(); }));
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
    ASSERT_TRUE(testing::waitUntil([] { return threadsNamed("peer.accept").empty(); }));
    auto server = startServer();
    ASSERT_TRUE(testing::waitUntil([] { return threadsNamed("peer.accept").size() == 1; }));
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

}  // namespace
}  // namespace quillmere
