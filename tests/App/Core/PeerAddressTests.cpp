/*
 * Checks how typed text becomes a peer's host and port, how an address is written back as text,
 * and which addresses are offered for another computer to type. Tables of cases drive parse, typed
 * and toReachHere, and the three are tied together: what typed writes must parse to the same
 * address, and what toReachHere lists must parse to the given port. Port 47831 is assumed when the
 * text has none, and it is left out again when an address is written.
 */
#include "App/Core/Discovery/PeerAddress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// Accepted IPv6 hosts come out in brackets with the zone's percent sign spelled %25, so
// fe80::1%eth0 becomes [fe80::1%25eth0]. A zone already typed with %25 is not escaped a second
// time.
TEST(PeerAddress, EachTypedFormGivesTheHostAndPortThePeerClientUses) {
    struct Case {
        std::string typed;
        std::optional<PeerAddress> expected;
    };
    // Several colons outside brackets are read as a bare IPv6 address and not as host and port:
    // fe80::1:2 keeps its 2 and gets port 47831, while a:b:c is refused because it is no IPv6
    // address. A port after an IPv6 address therefore needs the brackets.
    const std::vector<Case> cases = {
        // Names and IPv4 addresses, with and without a port.
        {"192.168.1.112", PeerAddress{"192.168.1.112", 47831}},
        {"Mac-Name.local", PeerAddress{"Mac-Name.local", 47831}},
        {"127.0.0.1:40985", PeerAddress{"127.0.0.1", 40985}},
        {"Mac-Name.local:1", PeerAddress{"Mac-Name.local", 1}},
        {"studio:65535", PeerAddress{"studio", 65535}},
        {"  \t10.0.0.2:47832 \t", PeerAddress{"10.0.0.2", 47832}},
        {"Jürgens-Mac.local", PeerAddress{"Jürgens-Mac.local", 47831}},
        // IPv6: bracketed with or without a port, bare, with a zone.
        {"[::1]:40985", PeerAddress{"[::1]", 40985}},
        {"[fe80::1]", PeerAddress{"[fe80::1]", 47831}},
        {"::1", PeerAddress{"[::1]", 47831}},
        {"fe80::1:2", PeerAddress{"[fe80::1:2]", 47831}},
        {"[fe80::1%en0]:40985", PeerAddress{"[fe80::1%25en0]", 40985}},
        {"[fe80::1%25en0]:40985", PeerAddress{"[fe80::1%25en0]", 40985}},
        {"fe80::1%eth0", PeerAddress{"[fe80::1%25eth0]", 47831}},
        // Refused: nothing, ports out of range or not decimal, shapes of an
        // address that a name would change, broken IPv6.
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:0", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:999999", std::nullopt},
        {"127.0.0.1:+80", std::nullopt},
        {"127.0.0.1:80a", std::nullopt},
        {":40985", std::nullopt},
        {"user@studio.local", std::nullopt},
        {"studio.local/path", std::nullopt},
        {"http://studio.local", std::nullopt},
        {"studio local", std::nullopt},
        {"-studio", std::nullopt},
        {"[::1", std::nullopt},
        {"[::1]40985", std::nullopt},
        {"[::1]:", std::nullopt},
        {"[studio.local]:80", std::nullopt},
        {"[1.2.3.4]", std::nullopt},
        {"fe80::1::2", std::nullopt},
        {"[fe80::1%]:80", std::nullopt},
        {"[fe80::1%en/0]:80", std::nullopt},
        {"a:b:c", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed: " + c.typed);
        const auto parsed = PeerAddress::parse(c.typed);
        EXPECT_EQ(parsed.has_value(), c.expected.has_value());
        // The expectation above does not stop the test, so this guard keeps an empty optional from
        // being dereferenced when the two sides disagree.
        if (parsed && c.expected) {
            EXPECT_EQ(*parsed, *c.expected) << parsed->host << " " << parsed->port;
        }
    }
}

TEST(PeerAddress, AnAddressWithoutPortTakesThePortItIsGiven) {
    // The second argument is only a fallback: a port in the text wins, 40985 over 50000. The
    // parentheses around the braced address keep the preprocessor from splitting it at its comma.
    EXPECT_EQ(PeerAddress::parse("studio.local", 50000), (PeerAddress{"studio.local", 50000}));
    EXPECT_EQ(PeerAddress::parse("studio.local:40985", 50000), (PeerAddress{"studio.local", 40985}));
    EXPECT_EQ(PeerAddress::parse("::1", 50000), (PeerAddress{"[::1]", 50000}));
}

TEST(PeerAddress, TheTypedFormReadsBackAsTheSameAddress) {
    struct Case {
        PeerAddress address;
        std::string typed;
    };
    const std::vector<Case> cases = {
        {{"192.168.1.112", 47831}, "192.168.1.112"},
        {{"192.168.1.112", 40985}, "192.168.1.112:40985"},
        {{"Mac-Name.local", 1}, "Mac-Name.local:1"},
        {{"255.255.255.255", 65535}, "255.255.255.255:65535"},
        {{"[fe80::1%25en0]", 47831}, "[fe80::1%25en0]"},
        {{"[::1]", 40985}, "[::1]:40985"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(c.address.typed(), c.typed);
        // The round trip uses parse's own default port, so an address on 47831, written without a
        // port, must get the same one back.
        EXPECT_EQ(PeerAddress::parse(c.address.typed()), c.address);
    }
}

TEST(PeerAddress, WhatAnotherMacTypesToReachThisOne) {
    // Two more than the list may hold, so that the cut to the first four, in the order given,
    // becomes visible.
    const std::vector<std::string> six = {"192.168.1.112", "10.0.0.7",   "172.16.4.2",
                                          "169.254.9.9",   "100.64.0.1", "192.168.2.1"};
    struct Case {
        const char* name;
        std::vector<std::string> interfaces;
        bool loopbackOnly;
        std::uint16_t port;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"one address on the usual port", {"192.168.1.112"}, false, 47831, {"192.168.1.112"}},
        {"another port follows each address",
         {"192.168.1.112", "10.0.0.7"},
         false,
         40985,
         {"192.168.1.112:40985", "10.0.0.7:40985"}},
        {"the highest port", {"255.255.255.255"}, false, 65535, {"255.255.255.255:65535"}},
        {"at most four, in the system's order",
         six,
         false,
         47831,
         {"192.168.1.112", "10.0.0.7", "172.16.4.2", "169.254.9.9"}},
        {"no network: only a copy on this computer reaches it", {}, false, 47831, {"127.0.0.1"}},
        {"no network, another port", {}, false, 1, {"127.0.0.1:1"}},
        {"a server on 127.0.0.1 alone", {"192.168.1.112"}, true, 40985, {"127.0.0.1:40985"}},
        {"a server on 127.0.0.1 alone, the usual port", six, true, 47831, {"127.0.0.1"}},
        {"no port to tell", {"192.168.1.112"}, false, 0, {}},
        {"no port to tell on 127.0.0.1", {}, true, 0, {}},
        {"what no Mac could type is left out",
         {"bad/address", "192.168.1.112", "a b"},
         false,
         40985,
         {"192.168.1.112:40985"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = PeerAddress::toReachHere(c.interfaces, c.loopbackOnly, c.port);
        EXPECT_EQ(texts, c.expected);
        EXPECT_LE(texts.size(), PeerAddress::mostToReachHere);
        // Each is what the new Mac's address field reads as this Mac's server.
        for (const auto& text : texts) {
            const auto parsed = PeerAddress::parse(text);
            // The next checks dereference the result, so a text that does not parse ends the test
            // here.
            ASSERT_TRUE(parsed.has_value()) << text;
            EXPECT_EQ(parsed->port, c.port) << text;
            // Loopback is let through in any case here; the exact comparison above settles where
            // it may appear.
            EXPECT_TRUE(parsed->host == "127.0.0.1" || std::find(c.interfaces.begin(), c.interfaces.end(),
                                                                 parsed->host) != c.interfaces.end())
                << text;
        }
    }
}

}  // namespace
}  // namespace quillmere
