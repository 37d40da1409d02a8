/*
 * Drives the discovery object over a fake network, where each test decides when a service appears,
 * how it resolves and when it goes. A service that appears starts a resolution; a usable answer
 * moves it from the unresolved to the list, and the handler then gets the whole list again. The
 * fixture starts the object and records each list, so tests read the latest report for the content
 * and the number of reports for when the handler was called. Two tables cover the choice of host
 * and the reading of the identifier from the TXT record.
 */
#include "App/Core/Discovery/Discovery.hpp"
#include "tests/support/FakeServiceDiscovery.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testkit::FakeServiceDiscovery;

const MachineID thisMac{"2F1C0B8E-6D57-4E2B-9C64-0A7B33D1E0AA"};
const MachineID otherMac{"8A3E51C2-09B7-4F1D-A6E2-5C4D7B9F1E03"};

using testkit::txtWithID;

// Takes ints so that character literals, lengths and values such as 0xff can stand in one list
// without narrowing errors; each is cut to its low 8 bits.
ByteBlock bytes(std::initializer_list<int> values) {
    ByteBlock block;
    for (int v : values) block.push_back(static_cast<std::uint8_t>(v));
    return block;
}

// A started discovery object over the fake network, keeping every list it reports.
struct DiscoveryFixture {
    // Shared with the discovery object and still held here after that object is reset, so a test
    // can look at what was withdrawn.
    std::shared_ptr<FakeServiceDiscovery> network = std::make_shared<FakeServiceDiscovery>();
    std::unique_ptr<Bonjour> bonjour = std::make_unique<Bonjour>(thisMac, network);
    std::vector<std::vector<DiscoveredMac>> reports;

    DiscoveryFixture() {
        // The handler captures this, so the fixture has to stay where it was built for as long as
        // the discovery object can report.
        bonjour->start("Studio", 47831, [this](const std::vector<DiscoveredMac>& list) { reports.push_back(list); });
    }

    // A Mac appears and resolves.
    std::shared_ptr<const NetworkService> seen(const std::string& name, std::optional<std::string> host,
                                               const std::vector<std::string>& addresses, int port,
                                               std::optional<ByteBlock> txt) {
        auto service = network->appear(name);
        // The answer must be accepted for the service that just appeared. A refusal fails the test
        // here instead of showing up later as a missing report.
        EXPECT_TRUE(network->answer(service, FakeServiceDiscovery::resolution(std::move(host), addresses, port,
                                                                              std::move(txt))));
        return service;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        // No report at all and a last report with an empty list both give an empty result; a test
        // that must tell them apart looks at reports itself.
        if (reports.empty()) return result;
        for (const auto& mac : reports.back()) result.push_back(mac.name);
        return result;
    }
};

TEST(DiscoveryTests, StartPublishesThisMacWithItsIdentifierAndBrowsesTheSameType) {
    DiscoveryFixture fixture;

    const auto published = fixture.network->published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].name, "Studio");
    EXPECT_EQ(published[0].type, "_quillmere._tcp.");
    EXPECT_EQ(published[0].domain, "local.");
    EXPECT_EQ(published[0].port, 47831);
    const auto txt = ServiceTXTRecord::decode(published[0].txtRecord);
    ASSERT_TRUE(txt.has_value());
    ASSERT_EQ(txt->size(), 1u);
    // TXT values are raw bytes, so they are copied into a string before they are compared with the
    // identifier.
    const std::string id(txt->at("id").begin(), txt->at("id").end());
    EXPECT_EQ(id, thisMac.rawValue);

    EXPECT_EQ(fixture.network->browsing(),
              (std::vector<std::pair<std::string, std::string>>{{"_quillmere._tcp.", "local."}}));
    EXPECT_TRUE(fixture.reports.empty()) << "nothing is reported before anything resolves";
}

TEST(DiscoveryTests, FindingAServiceResolvesItWithATenSecondLimitAndReportsNothingYet) {
    DiscoveryFixture fixture;
    // No answer is given, so the resolution stays running and its time limit can be read from the
    // fake.
    fixture.network->appear("Office");

    EXPECT_EQ(fixture.network->runningResolutions(), 1u);
    EXPECT_EQ(fixture.network->lastResolveTimeout(), std::chrono::milliseconds(10000));
    EXPECT_EQ(fixture.bonjour->unresolvedCount(), 1u);
    EXPECT_TRUE(fixture.reports.empty());
}

// Which host a resolved service is listed under.
struct HostCase {
    const char* what;
    std::optional<std::string> hostName;
    std::vector<std::string> addresses;
    std::optional<std::string> listedHost;  // nothing: not listed
};

class DiscoveryHostTests : public ::testing::TestWithParam<HostCase> {};

TEST_P(DiscoveryHostTests, ChoosesTheFirstRoutableIPv4AddressElseTheHostNameWithoutItsFinalDot) {
    const auto& c = GetParam();
    DiscoveryFixture fixture;
    const auto service = fixture.seen("Office", c.hostName, c.addresses, 47831, txtWithID(otherMac.rawValue));

    if (c.listedHost) {
        // Exactly one report: the appearance itself says nothing, and the answer reports once.
        ASSERT_EQ(fixture.reports.size(), 1u);
        ASSERT_EQ(fixture.reports.back().size(), 1u);
        EXPECT_EQ(fixture.reports.back()[0],
                  (DiscoveredMac{"Office", *c.listedHost, 47831, otherMac}));
        EXPECT_EQ(fixture.bonjour->unresolvedCount(), 0u);
    } else {
        EXPECT_TRUE(fixture.reports.empty());
        EXPECT_EQ(fixture.bonjour->unresolvedCount(), 1u) << "an unlisted service stays among the unresolved";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, DiscoveryHostTests,
    ::testing::Values(
        HostCase{"link-local first, then a routable address", "Studio.local.", {"169.254.10.2", "192.168.1.20"},
                 "192.168.1.20"},
        HostCase{"IPv6 first, then IPv4", "Studio.local.", {"fe80::1c2:3ff:fe4d:5e6f", "10.0.0.7"}, "10.0.0.7"},
        HostCase{"two routable addresses: the first in order", "Studio.local.", {"192.168.1.20", "10.0.0.7"},
                 "192.168.1.20"},
        HostCase{"169.254 only as a prefix counts", "Studio.local.", {"10.169.254.1"}, "10.169.254.1"},
        HostCase{"link-local and IPv6 only: the host name without its final dot", "Studio.local.",
                 {"169.254.10.2", "fe80::1", "2001:db8::5"}, "Studio.local"},
        HostCase{"no addresses: the host name", "Studio.local.", {}, "Studio.local"},
        HostCase{"a host name without a final dot stays as it is", "Studio.local", {}, "Studio.local"},
        HostCase{"only one final dot goes", "Studio.local..", {}, "Studio.local."},
        HostCase{"neither address nor host name: not listed", std::nullopt, {"169.254.1.1", "::1"}, std::nullopt}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return "Case" + std::to_string(info.index); });

TEST(DiscoveryTests, Ipv4SkipsBlocksThatAreTooShortOrNotIPv4) {
    const auto routable = *SocketAddressBlock::ipv4("192.168.1.20", 47831);
    // The first 8 bytes of a good block: a valid beginning isn't enough, the block must also be
    // long enough.
    ByteBlock truncated(routable.begin(), routable.begin() + 8);
    ByteBlock wrongFamily = routable;
    wrongFamily[0] = 0x7f;  // neither IPv4 nor IPv6
    ByteBlock linkLocal = *SocketAddressBlock::ipv4("169.254.0.9", 47831);

    EXPECT_EQ(Bonjour::ipv4({}), std::nullopt);
    EXPECT_EQ(Bonjour::ipv4({truncated}), std::nullopt);
    EXPECT_EQ(Bonjour::ipv4({wrongFamily}), std::nullopt);
    EXPECT_EQ(Bonjour::ipv4({linkLocal}), std::nullopt);
    // An unusable block is skipped and doesn't end the search, so the fourth block is found behind
    // three bad ones.
    EXPECT_EQ(Bonjour::ipv4({truncated, wrongFamily, linkLocal, routable}), "192.168.1.20");
    EXPECT_EQ(Bonjour::ipv4({*SocketAddressBlock::ipv6("2001:db8::1", 1)}), std::nullopt);
}

TEST(DiscoveryTests, AServiceOnPortZeroIsNotListedAndStaysUnresolved) {
    DiscoveryFixture fixture;
    // Both services have a routable address and a valid record, so the port alone keeps them off
    // the list. Zero and a negative port are treated alike.
    fixture.seen("Office", "Office.local.", {"192.168.1.30"}, 0, txtWithID(otherMac.rawValue));
    fixture.seen("Cellar", "Cellar.local.", {"192.168.1.31"}, -1, txtWithID(otherMac.rawValue));

    EXPECT_TRUE(fixture.reports.empty());
    EXPECT_EQ(fixture.bonjour->unresolvedCount(), 2u);
}

// The machine identifier a TXT record yields.
struct IdentifierCase {
    const char* what;
    std::optional<ByteBlock> txt;
    // Nothing means the Mac is listed without an identifier, which is a different result from an
    // identifier with no characters.
    std::optional<std::string> machineID;
};

class DiscoveryIdentifierTests : public ::testing::TestWithParam<IdentifierCase> {};

TEST_P(DiscoveryIdentifierTests, ListsTheMacWithWhateverIdentifierItsRecordCarries) {
    const auto& c = GetParam();
    DiscoveryFixture fixture;
    fixture.seen("Office", "Office.local.", {"192.168.1.30"}, 47831, c.txt);

    ASSERT_EQ(fixture.reports.size(), 1u);
    ASSERT_EQ(fixture.reports.back().size(), 1u) << "the Mac is listed whatever its record holds";
    const auto& mac = fixture.reports.back()[0];
    if (c.machineID) {
        ASSERT_TRUE(mac.machineID.has_value());
        EXPECT_EQ(mac.machineID->rawValue, *c.machineID);
    } else {
        EXPECT_FALSE(mac.machineID.has_value());
    }
}

// A record is a run of entries, each a length byte followed by that many bytes of key=value. {5,
// 'i', 'd', '=', 'A', 0xff} is one entry whose value is A and a stray 0xff; that byte isn't UTF-8
// and turns into U+FFFD, the bytes EF BF BD. {9, 'i', 'd', '=', 'A'} promises nine bytes where
// four follow, so it yields no identifier. Where a key comes twice the first value is kept, here A
// and not B.
INSTANTIATE_TEST_SUITE_P(
    Records, DiscoveryIdentifierTests,
    ::testing::Values(
        IdentifierCase{"the identifier", txtWithID(otherMac.rawValue), otherMac.rawValue},
        IdentifierCase{"no record", std::nullopt, std::nullopt},
        IdentifierCase{"an empty record", ByteBlock{}, std::nullopt},
        IdentifierCase{"the single empty string of an empty record", bytes({0}), std::nullopt},
        IdentifierCase{"other keys only", ServiceTXTRecord::encode({{"name", bytes({'x'})}}), std::nullopt},
        IdentifierCase{"a record that runs past its end", bytes({9, 'i', 'd', '=', 'A'}), std::nullopt},
        IdentifierCase{"any text is taken unchecked", txtWithID("not-a-uuid"), "not-a-uuid"},
        IdentifierCase{"a bare key gives an empty identifier", bytes({2, 'i', 'd'}), ""},
        IdentifierCase{"ill-formed UTF-8 is repaired", bytes({5, 'i', 'd', '=', 'A', 0xff}), "A\xEF\xBF\xBD"},
        IdentifierCase{"the first of two values", bytes({4, 'i', 'd', '=', 'A', 4, 'i', 'd', '=', 'B'}), "A"}),
    [](const ::testing::TestParamInfo<IdentifierCase>& info) { return "Case" + std::to_string(info.index); });

TEST(DiscoveryTests, TwoMacsWithOneNameMakeOneEntryTheOneResolvedLast) {
    DiscoveryFixture fixture;
    auto first = fixture.network->appear("Mac");
    auto second = fixture.network->appear("Mac");
    // The answers come in the reverse order of the appearances, so the result shows that the later
    // answer wins, not the later appearance.
    ASSERT_TRUE(fixture.network->answer(
        second, FakeServiceDiscovery::resolution("b.local.", {"192.168.1.41"}, 47832, txtWithID("B"))));
    ASSERT_TRUE(fixture.network->answer(
        first, FakeServiceDiscovery::resolution("a.local.", {"192.168.1.40"}, 47831, txtWithID("A"))));

    ASSERT_EQ(fixture.reports.size(), 2u);
    EXPECT_EQ(fixture.reports.back(),
              (std::vector<DiscoveredMac>{{"Mac", "192.168.1.40", 47831, MachineID("A")}}));
    // Both count as resolved although the list holds one entry: the unresolved are tracked by
    // service, the list by name.
    EXPECT_EQ(fixture.bonjour->unresolvedCount(), 0u);
}

TEST(DiscoveryTests, ListsAreInPlainCaseSensitiveNameOrder) {
    DiscoveryFixture fixture;
    // The names sort by their bytes. After "Mac" the space (0x20) comes before '1' (0x31) and that
    // before 'B' (0x42). Capitals come before small letters, so Zed precedes iMac, and É, whose
    // UTF-8 form starts with 0xC3, comes after all ASCII.
    for (const char* name : {"iMac", "Mac10", "MacBook", "Mac 2", "Éclair", "Zed"}) {
        fixture.seen(name, std::string(name) + ".local.", {"192.168.1.50"}, 47831, std::nullopt);
    }
    EXPECT_EQ(fixture.names(), (std::vector<std::string>{"Mac 2", "Mac10", "MacBook", "Zed", "iMac", "Éclair"}));
}

TEST(DiscoveryTests, EveryResolutionAndRemovalReportsTheWholeListEvenWhenUnchanged) {
    DiscoveryFixture fixture;
    fixture.seen("Office", "Office.local.", {"192.168.1.30"}, 47831, txtWithID("A"));
    // A second service with the same name and the same details replaces the entry with an equal
    // one, and the handler is called all the same.
    fixture.seen("Office", "Office.local.", {"192.168.1.30"}, 47831, txtWithID("A"));
    ASSERT_EQ(fixture.reports.size(), 2u);
    EXPECT_EQ(fixture.reports[0], fixture.reports[1]);

    // Never resolved: removing it still reports, with the list as it was.
    fixture.network->appear("Ghost");
    fixture.network->disappear("Ghost");
    ASSERT_EQ(fixture.reports.size(), 3u);
    EXPECT_EQ(fixture.reports[2], fixture.reports[1]);
    EXPECT_EQ(fixture.bonjour->unresolvedCount(), 1u) << "removal leaves services still resolving alone";

    // Removal goes by name, so the one entry left by two equal services is gone after a single
    // disappearance.
    fixture.network->disappear("Office");
    ASSERT_EQ(fixture.reports.size(), 4u);
    EXPECT_TRUE(fixture.reports[3].empty());
}

TEST(DiscoveryTests, AServiceThatComesBackIsResolvedAgain) {
    DiscoveryFixture fixture;
    fixture.seen("Office", "Office.local.", {"192.168.1.30"}, 47831, txtWithID("A"));
    fixture.network->disappear("Office");
    // The address and port differ from the first time, so an entry remembered from before the
    // removal would show up here.
    fixture.seen("Office", "Office.local.", {"192.168.1.77"}, 47840, txtWithID("A"));

    EXPECT_EQ(fixture.reports.back(),
              (std::vector<DiscoveredMac>{{"Office", "192.168.1.77", 47840, MachineID("A")}}));
}

TEST(DiscoveryTests, ThisMacsOwnServiceIsListedWithItsIdentifier) {
    DiscoveryFixture fixture;
    // The service is fed back with the very record the object published, so this also checks that
    // the identifier survives being written and read by the same code.
    const auto own = fixture.network->published().at(0);
    auto service = fixture.network->appear(own.name, own.type, own.domain);
    ASSERT_TRUE(fixture.network->answer(
        service, FakeServiceDiscovery::resolution("studio.local.", {"192.168.1.9"}, own.port, own.txtRecord)));

    EXPECT_EQ(fixture.reports.back(), (std::vector<DiscoveredMac>{{"Studio", "192.168.1.9", 47831, thisMac}}));
}

TEST(DiscoveryTests, StartingAgainReplacesTheHandlerAndThePublication) {
    DiscoveryFixture fixture;
    std::vector<std::vector<DiscoveredMac>> later;
    // There is no stop in between. The first handler falls silent and the old publication goes, so
    // one service is left published and not two.
    fixture.bonjour->start("Studio 2", 50000, [&](const std::vector<DiscoveredMac>& list) { later.push_back(list); });
    fixture.seen("Office", "Office.local.", {"192.168.1.30"}, 47831, std::nullopt);

    EXPECT_TRUE(fixture.reports.empty());
    EXPECT_EQ(later.size(), 1u);
    const auto published = fixture.network->published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].name, "Studio 2");
    EXPECT_EQ(published[0].port, 50000);
}

TEST(DiscoveryTests, GoingAwayWithdrawsThePublicationAndStopsEveryLookup) {
    DiscoveryFixture fixture;
    fixture.network->appear("Office");
    // Office is still being resolved at this point, so the destructor has a running lookup to end
    // as well as the browsing and the publication.
    fixture.bonjour.reset();

    EXPECT_TRUE(fixture.network->published().empty());
    EXPECT_TRUE(fixture.network->browsing().empty());
    EXPECT_EQ(fixture.network->runningResolutions(), 0u);
    fixture.network->appear("Cellar");  // nobody listens any more
    EXPECT_TRUE(fixture.reports.empty());
}

}  // namespace
}  // namespace quillmere
