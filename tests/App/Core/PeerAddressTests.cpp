#include "App/Core/Discovery/PeerAddress.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

TEST(PeerAddress, EachTypedFormGivesTheHostAndPortThePeerClientUses) {
    struct Case {
        std::string typed;
        std::optional<PeerAddress> expected;
    };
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
        if (parsed && c.expected) {
            EXPECT_EQ(*parsed, *c.expected) << parsed->host << " " << parsed->port;
        }
    }
}

TEST(PeerAddress, AnAddressWithoutPortTakesThePortItIsGiven) {
    EXPECT_EQ(PeerAddress::parse("studio.local", 50000), (PeerAddress{"studio.local", 50000}));
    EXPECT_EQ(PeerAddress::parse("studio.local:40985", 50000), (PeerAddress{"studio.local", 40985}));
    EXPECT_EQ(PeerAddress::parse("::1", 50000), (PeerAddress{"[::1]", 50000}));
}

}  // namespace
}  // namespace quillmere
