#pragma once

#include "Platform/TCPSocket.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>

// The socket steps of the peer server, with its start error.
namespace quillmere::PeerSocket {

// The listener and the port it bound. Throws SetupError::io with the path
// "tcp port <requested port>" and the reason "<step> failed: <system text>".
TCPSocket::Listener makeListener(std::uint16_t port, bool loopbackOnly, int backlog);

// The next connection within `timeout`, or nothing (with the error number
// when waiting or accepting failed).
TCPSocket::AcceptResult acceptConnection(int listener, std::chrono::milliseconds timeout);

bool sendAll(int fd, std::string_view bytes);
// The two pieces one after the other, as one stream of bytes, without joining
// them first (an answer's head and its body).
bool sendAll(int fd, std::string_view first, std::string_view second);

}  // namespace quillmere::PeerSocket
