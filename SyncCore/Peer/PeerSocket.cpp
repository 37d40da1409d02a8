/*
 * Hands the peer server's socket steps to TCPSocket. Making the listener is the only step that
 * changes the outcome: it turns a SocketError into a SetupError naming the requested port, while
 * the others return TCPSocket's result as it is.
 */
#include "SyncCore/Peer/PeerSocket.hpp"

#include "SyncCore/Setup/SetupError.hpp"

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
    return TCPSocket::sendAll(fd, first, second);
}

}  // namespace quillmere::PeerSocket
