#pragma once

#include "Platform/Error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Thin IPv4 TCP socket operations over the BSD socket calls. Descriptors are
// plain ints owned by the caller; every descriptor made here is close-on-exec.
namespace quillmere::TCPSocket {

// A socket call that failed: which step, and the system's error number.
class SocketError : public Error {
public:
    SocketError(std::string step, int errorNumber);
    const std::string& step() const noexcept { return step_; }
    int errorNumber() const noexcept { return errorNumber_; }

private:
    std::string step_;
    int errorNumber_;
};

// The system's text for an error number ("Address already in use").
std::string errorText(int errorNumber);

struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
};

// A listening socket with SO_REUSEADDR on `port` (0: any free port) of
// 127.0.0.1 or of every local address. Throws SocketError with the step
// "socket", "bind", "listen" or "getsockname"; nothing stays open then.
Listener listen(std::uint16_t port, bool loopbackOnly, int backlog);

struct Accepted {
    int fd = -1;
    // Dotted-decimal IPv4, or "unknown".
    std::string remote;
};

struct AcceptResult {
    std::optional<Accepted> connection;
    // Set when waiting or accepting failed (0 on a plain time-out).
    int errorNumber = 0;
};

// Waits up to `wait` for a connection on `listener` and accepts it.
AcceptResult acceptWithin(int listener, std::chrono::milliseconds wait);

// Whether an accept failure means the process or system is out of a resource
// (descriptors, buffers, memory), so that retrying at once would spin.
bool isResourceExhaustion(int errorNumber) noexcept;

// Receive and send time-outs as the socket options hold them.
void setTimeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send);

enum class ReceiveStatus { data, closed, timedOut, failed };

struct ReceiveResult {
    ReceiveStatus status = ReceiveStatus::failed;
    std::size_t count = 0;
};

// Receives up to `capacity` bytes, waiting at most `wait` for the first of
// them. An interrupted wait or receive is resumed with the time left.
ReceiveResult receiveWithin(int fd, char* into, std::size_t capacity, std::chrono::milliseconds wait);

// Sends every byte, never raising SIGPIPE; an interrupted send is retried.
// False when the peer is gone, the send time-out passed, or sending failed.
bool sendAll(int fd, std::string_view bytes);
// The same for two pieces sent as one stream, gathered by the system rather
// than joined first (an answer's head and a large body).
bool sendAll(int fd, std::string_view first, std::string_view second);

// Reads and drops what has already arrived, without waiting, up to `limit`
// bytes: closing a socket with unread bytes would reset the connection and
// could destroy an answer the peer has not read yet.
void discardPending(int fd, std::size_t limit);

void shutdownBoth(int fd) noexcept;
void shutdownSending(int fd) noexcept;
void close(int fd) noexcept;

// A blocking client connection to 127.0.0.1:`port`. Throws SocketError.
int connectLoopback(std::uint16_t port);
// The same from the local address `from` (dotted decimal, such as another
// loopback address), so that the server sees that address as the peer's.
// Throws SocketError (step "bind" for an address that isn't local).
int connectLoopback(std::uint16_t port, const std::string& from);

}  // namespace quillmere::TCPSocket
