/*
 * Opens, accepts, reads, writes and closes IPv4 TCP sockets through direct system calls, keeping
 * no state between calls. A server listens, waits in acceptWithin and hands the accepted
 * descriptor to the receive and send functions; a client starts from connectLoopback. Failures
 * while setting up a listener or a client connection throw SocketError, whereas accepting,
 * receiving and sending report them in their results. Receiving keeps its own deadline through
 * poll, but sending on a blocking socket is bounded only by the time-out that setTimeouts puts
 * there.
 */
#include "Platform/TCPSocket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quillmere::TCPSocket {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left becomes 1 and poll sleeps instead of spinning on 0. A passed deadline
// gives 0, because a negative value would make poll wait without limit. The upper cap keeps the
// cast within int.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
}

timeval toTimeval(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) duration = std::chrono::milliseconds(1);  // 0 would mean "never"
    timeval value{};
    value.tv_sec = static_cast<time_t>(duration.count() / 1000);
    // The remainder is in microseconds: 1500 ms becomes 1 s and 500000 µs.
    value.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
    return value;
}

}  // namespace

// The base is built first, so the message has copied step before it is moved into the member.
SocketError::SocketError(std::string step, int errorNumber)
    : Error(step + " failed: " + errorText(errorNumber)), step_(std::move(step)),
      errorNumber_(errorNumber) {}

std::string errorText(int errorNumber) {
    char buffer[256] = {};
    // The GNU form returns the text, which need not be in the buffer.
    return strerror_r(errorNumber, buffer, sizeof buffer);
}

Listener listen(std::uint16_t port, bool loopbackOnly, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw SocketError("socket", errno);
    const auto fail = [fd](const char* step) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw SocketError(step, error);
    };
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("bind");
    if (::listen(fd, backlog) != 0) fail("listen");
    // Only a port the system chose has to be asked for.
    if (port != 0) return Listener{fd, port};
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) fail("getsockname");
    return Listener{fd, ntohs(bound.sin_port)};
}

AcceptResult acceptWithin(int listener, std::chrono::milliseconds wait) {
    pollfd watched{listener, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
    // An interrupted wait isn't resumed here: EINTR goes back in errorNumber and the caller
    // decides whether to wait again.
    if (ready < 0) return AcceptResult{std::nullopt, errno};
    if (ready == 0) return AcceptResult{};
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) return AcceptResult{std::nullopt, errno};
    char text[INET_ADDRSTRLEN] = {};
    std::string remote = "unknown";
    if (peer.sin_family == AF_INET && ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) remote = text;
    return AcceptResult{Accepted{fd, std::move(remote)}, 0};
}

bool isResourceExhaustion(int errorNumber) noexcept {
    return errorNumber == EMFILE || errorNumber == ENFILE || errorNumber == ENOBUFS || errorNumber == ENOMEM;
}

void setTimeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    const timeval receiveValue = toTimeval(receive);
    const timeval sendValue = toTimeval(send);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveValue, sizeof receiveValue);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendValue, sizeof sendValue);
}

ReceiveResult receiveWithin(int fd, char* into, std::size_t capacity, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (true) {
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, remainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReceiveResult{ReceiveStatus::failed, 0};
        }
        if (ready == 0) return ReceiveResult{ReceiveStatus::timedOut, 0};
        // Doesn't block although poll reported the socket ready: that readiness may be gone by
        // now, and a blocking read could outlast the deadline. The capacity must be above 0, since
        // a result of 0 is taken as the peer having closed.
        const ssize_t count = ::recv(fd, into, capacity, MSG_DONTWAIT);
        if (count > 0) return ReceiveResult{ReceiveStatus::data, static_cast<std::size_t>(count)};
        if (count == 0) return ReceiveResult{ReceiveStatus::closed, 0};
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (Clock::now() >= deadline) return ReceiveResult{ReceiveStatus::timedOut, 0};
            continue;
        }
        return ReceiveResult{ReceiveStatus::failed, 0};
    }
}

bool sendAll(int fd, std::string_view bytes) { return sendAll(fd, bytes, {}); }

bool sendAll(int fd, std::string_view first, std::string_view second) {
    std::string_view pieces[2] = {first, second};
    std::size_t next = 0;  // the first piece not yet sent whole
    while (next < 2) {
        if (pieces[next].empty()) {
            ++next;
            continue;
        }
        iovec vectors[2];
        msghdr message{};
        message.msg_iov = vectors;
        for (std::size_t i = next; i < 2; ++i) {
            vectors[message.msg_iovlen].iov_base = const_cast<char*>(pieces[i].data());
            vectors[message.msg_iovlen].iov_len = pieces[i].size();
            ++message.msg_iovlen;
        }
        const ssize_t count = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        // Part of the data may already have gone out by now, so after false the stream can't be
        // resumed at a known place.
        if (count <= 0) return false;
        auto sent = static_cast<std::size_t>(count);
        // Steps over the pieces sent whole, then trims the one cut short. With pieces of 100 and
        // 50 bytes and 120 sent, the first is passed, 20 remain to count, and the second keeps its
        // last 30 bytes for the next round.
        while (next < 2 && sent >= pieces[next].size()) {
            sent -= pieces[next].size();
            ++next;
        }
        if (next < 2) pieces[next].remove_prefix(sent);
    }
    return true;
}

void discardPending(int fd, std::size_t limit) {
    char sink[4096];
    std::size_t dropped = 0;
    // The limit is checked between reads, so the total can pass it: with 5000, two full reads drop
    // 8192 bytes.
    while (dropped < limit) {
        const ssize_t count = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (count > 0) {
            dropped += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

// Ends both directions but keeps the descriptor open; it must still be closed.
void shutdownBoth(int fd) noexcept {
    ::shutdown(fd, SHUT_RDWR);
}

// The peer sees the end of the stream after the data already sent, while this side can go on
// receiving.
void shutdownSending(int fd) noexcept {
    ::shutdown(fd, SHUT_WR);
}

void close(int fd) noexcept {
    ::close(fd);
}

int connectLoopback(std::uint16_t port) { return connectLoopback(port, std::string()); }

int connectLoopback(std::uint16_t port, const std::string& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw SocketError("socket", errno);
    if (!from.empty()) {
        sockaddr_in source{};
        // The port stays 0, so the system picks the source port.
        source.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1) {
            ::close(fd);
            // inet_pton sets no errno for malformed text, so the error number is supplied here.
            throw SocketError("bind", EINVAL);
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            const int error = errno;
            ::close(fd);
            throw SocketError("bind", error);
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    int error = errno;
    if (error == EINTR) {
        // The connection goes on in the background; wait for its outcome.
        pollfd watched{fd, POLLOUT, 0};
        while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
        }
        socklen_t length = sizeof error;
        // Fetches the outcome of the finished attempt, replacing EINTR in error: 0 means
        // connected, anything else is the reason thrown below.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) return fd;
    }
    ::close(fd);
    throw SocketError("connect", error);
}

}  // namespace quillmere::TCPSocket
