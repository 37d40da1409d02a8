#include "SyncCore/Peer/PeerSocket.hpp"

#include "SyncCore/Setup/SetupError.hpp"

#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

namespace quillmere::PeerSocket {

TCPSocket::Listener makeListener(std::uint16_t port, bool loopbackOnly, int backlog) {
    try {
        return TCPSocket::listen(port, loopbackOnly, backlog);
    } catch (const TCPSocket::SocketError& e) {
        throw SetupError::io("tcp port " + std::to_string(port), e.what());
    }
}

TCPSocket::AcceptResult acceptConnection(int listener, std::chrono::milliseconds timeout) {
    return TCPSocket::acceptWithin(listener, timeout);
}

bool sendAll(int fd, std::string_view bytes) {
    return TCPSocket::sendAll(fd, bytes);
}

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
        if (count <= 0) return false;
        auto sent = static_cast<std::size_t>(count);
        while (next < 2 && sent >= pieces[next].size()) {
            sent -= pieces[next].size();
            ++next;
        }
        if (next < 2) pieces[next].remove_prefix(sent);
    }
    return true;
}

}  // namespace quillmere::PeerSocket
