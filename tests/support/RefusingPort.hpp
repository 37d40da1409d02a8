#pragma once

#include <cstdint>

namespace quillmere::testkit {

// A port on 127.0.0.1 where every connection is refused, for as long as the
// object lives: bound but never listened on, so the system answers a connect
// with a refusal and nothing else can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace quillmere::testkit
