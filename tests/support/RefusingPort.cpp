/*
 * Reserves a loopback port by binding a socket and leaving it unlistened until the destructor
 * closes it.
 */
#include "tests/support/RefusingPort.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quillmere::testkit {

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // The port stays zero, so the system picks a free one, which getsockname then writes into
    // address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close may change errno, and the destructor doesn't run after a throwing constructor, so
        // the error is saved and the descriptor closed here.
        const int error = errno;
        ::close(fd_);
        throw std::runtime_error(std::string("binding a loopback port: ") + std::strerror(error));
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

}  // namespace quillmere::testkit
