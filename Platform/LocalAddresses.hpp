#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which addresses lead back to this computer itself, for telling a connection
// to another computer from one that would only reach a listener of our own.
// IPv4 only: the peer server listens on IPv4 alone.
namespace quillmere::LocalAddresses {

// The IPv4 addresses, in dotted form, that a TCP connection to `host` may be
// made to: the address itself when `host` is one (also an IPv6 form of an IPv4
// address, bracketed or not, its zone written "%" or "%25"), else the addresses
// the system's resolver gives for the name, which blocks while it asks. Empty
// when the host names no IPv4 address.
std::vector<std::string> ipv4(std::string_view host);

// Whether a listener of this computer answers a connection made to `address`
// (dotted IPv4): with `loopbackOnly` a listener bound to 127.0.0.1 alone, which
// 127.0.0.1 and the unspecified 0.0.0.0 reach; otherwise one bound to every
// address, which the whole loopback network, 0.0.0.0 and the address of each
// of this computer's network interfaces reach.
bool answeredHere(const std::string& address, bool loopbackOnly);

// The dotted IPv4 addresses of this computer's network interfaces that are up
// and running (a cable out or a bridge with nothing on it reaches nobody), in
// the system's order, each once, loopback (127/8) left out: the addresses
// another computer on the network may reach this one at.
std::vector<std::string> ofInterfaces();

}  // namespace quillmere::LocalAddresses
