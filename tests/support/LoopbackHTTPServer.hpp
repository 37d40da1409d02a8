#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::testing {

// A small HTTP/1.1 server on 127.0.0.1 at a free port, for code that fetches
// over the network. Each request is answered by the handler from its target
// (path and query as sent) and the connection is closed. Stops and joins its
// thread when destroyed.
class LoopbackHTTPServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        // Announce a Content-Length; without one the body ends with the connection.
        bool announceLength = true;
    };
    using Handler = std::function<Response(const std::string& target)>;

    explicit LoopbackHTTPServer(Handler handler);
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string base() const;
    // The targets requested so far, in order.
    std::vector<std::string> targets() const;

private:
    void serve(std::stop_token stop);
    void answer(int connection);

    Handler handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::jthread thread_;
};

}  // namespace quillmere::testing
