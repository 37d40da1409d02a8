/*
 * Serves HTTP on one background thread: serve accepts one connection at a time, and answer reads
 * the request head, records its target, calls the handler and sends the reply. The handler runs on
 * that thread and not on the test's, so state it shares with the test needs its own guarding. The
 * mutex covers only the list of targets.
 */
#include "tests/support/LoopbackHTTPServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillmere::testing {

namespace {

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 304: return "Not Modified";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection an error instead of a SIGPIPE, which
        // would by default end the test process. One send may take only part of the bytes, hence
        // the loop.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below tells which.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        ::close(listener_);
        throw std::runtime_error("bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because serve uses listener_ at once.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    thread_.request_stop();
    // Joined before the listener is closed, or serve could poll a descriptor number that has since
    // been reused.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

std::string LoopbackHTTPServer::base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackHTTPServer::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

void LoopbackHTTPServer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd waiting{listener_, POLLIN, 0};
        // Waits 20 ms at most, so a stop request is noticed soon even when nobody connects.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

void LoopbackHTTPServer::answer(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd readable{connection, POLLIN, 0};
        // A client silent for 5 seconds is dropped with no reply and no record; until then no
        // other connection is served.
        if (::poll(&readable, 1, 5000) <= 0) return;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto firstSpace = head.find(' ');
    const auto secondSpace = head.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
    // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so this takes 6 characters from
    // position 4: "/a?b=1".
    const std::string target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    {
        std::lock_guard lock(mutex_);
        // Recorded before the reply goes out, so a test that has its reply finds the target
        // listed.
        targets_.push_back(target);
    }
    const Response response = handler_(target);
    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) +
                        "\r\nConnection: close\r\nContent-Type: application/json\r\n";
    if (response.announceLength && response.status != 304) {
        reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    reply += "\r\n";
    if (response.status != 304) reply += response.body;
    sendAll(connection, reply);
    ::shutdown(connection, SHUT_WR);
}

}  // namespace quillmere::testing
