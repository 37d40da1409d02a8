// Two copies of Quillmere on one machine, each with a home of its own, as the
// README tells a person to try it: the first is the real quillmere program in
// a process of its own; the second is the same app put together the same way
// in this process, so its window can be driven. The second pairs with the
// first through "Pair by Address…" over 127.0.0.1 and compares. Waits are
// real (real scrypt, real sockets) and bounded.
#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/ServiceParts.hpp"
#include "App/UI/AppAssembly.hpp"
#include "App/UI/OverviewView.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/UI/RootView.hpp"
#include "Platform/HTTPFetch.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "tests/App/UI/WidgetHarness.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/PeerThreadsEnd.hpp"
#include "tests/support/PrivateNetwork.hpp"
#include "tests/support/QuillmereProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tests/support/TestRun.hpp"

#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::click;
using testkit::findWidget;
using testkit::processUntil;

constexpr std::uint16_t pairByAddressPort = 47831;

std::filesystem::path supportFolder(const std::filesystem::path& home) {
    return home / "Library" / "Application Support" / "Quillmere";
}

std::optional<JSONValue> readJSON(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    try {
        return CanonicalJSON::decode(bytes.str());
    } catch (const std::exception&) {
        return std::nullopt;  // caught in the middle of a write
    }
}

// Whether something else on this machine already holds the port the first
// copy must have for "Pair by Address…" to find it (where the test can't run
// in a network of its own).
bool portIsFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The copies would fetch Homebrew's catalogue from the internet for their
// comparison; a test talks to nothing past this machine, so such fetches are
// sent to a proxy address where nothing listens and fail at once.
const std::vector<std::pair<std::string, std::string>> noOutsideFetches{
    {"http_proxy", "http://127.0.0.1:9"},  {"https_proxy", "http://127.0.0.1:9"},
    {"HTTPS_PROXY", "http://127.0.0.1:9"}, {"ALL_PROXY", "http://127.0.0.1:9"},
};

class OutsideFetchesRefused {
public:
    OutsideFetchesRefused() {
        for (const auto& [name, value] : noOutsideFetches) {
            const char* before = std::getenv(name.c_str());
            saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~OutsideFetchesRefused() {
        for (const auto& [name, before] : saved_) {
            if (before) ::setenv(name.c_str(), before->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using QuillmereProcess = testkit::QuillmereProgram;

TEST(TwoCopies, TheSecondPairsWithTheFirstByAddressAndCompares) {
    if (!testkit::insidePrivateNetwork()) {
        // The first copy must have port 47831, which anything else on this
        // machine may hold: the test runs again in a network of its own, where
        // the port is free whatever the machine runs.
        std::string whyNot;
        if (auto run = testkit::runCurrentTestInPrivateNetwork(whyNot)) {
            if (run->exitCode == testkit::skippedExitCode) GTEST_SKIP() << run->output;
            EXPECT_EQ(run->exitCode, 0) << "in a network of its own:\n" << run->output;
            return;
        }
        if (!portIsFree(pairByAddressPort)) {
            GTEST_SKIP() << "port 47831 is taken on this machine, and the test can't have a network of its own: "
                         << whyNot;
        }
    }
    testkit::TemporaryDirectory homeA;
    testkit::TemporaryDirectory homeB;
    const OutsideFetchesRefused offline;

    QuillmereProcess first(homeA.path());
    ASSERT_EQ(first.failure(), "");

    // The first copy is up when it answers on the port "Pair by Address…"
    // uses and shows a code (the person reads it off its window; here, off its
    // pairing file, where the window's code comes from).
    std::string idA;
    std::string code;
    ASSERT_TRUE(testkit::waitUntil(
        [&] {
            if (code.empty()) {
                if (auto peers = readJSON(supportFolder(homeA.path()) / "peers.json")) {
                    if (const JSONValue* c = peers->member("pairingCode"); c && c->stringValue()) {
                        code = *c->stringValue();

                    }
                }
            }
            if (idA.empty()) {
                try {
                    HTTPFetch::Options quick;
                    quick.timeout = 2s;
                    const auto reply = HTTPFetch::get("http://127.0.0.1:47831/ping", quick);
                    const JSONValue identity = CanonicalJSON::decode(reply.body);
                    if (const JSONValue* id = identity.member("machineID"); id && id->stringValue()) {
                        idA = *id->stringValue();

                    }
                } catch (const std::exception&) {
                    // not listening yet
                }
            }
            return !code.empty() && !idA.empty();
        },
        60s))
        << "code '" << code << "', identity '" << idA << "'; its output:\n"
        << first.output();
    ASSERT_EQ(first.output().find("port 47831 unavailable"), std::string::npos) << first.output();

    // The second copy, its window driven as a person would.
    AssemblyOptions assembly;
    assembly.home = homeB.path();
    assembly.discovery = false;
    assembly.useTray = false;
    auto second = assembleApp(LaunchOptions{}, std::move(assembly));
    ASSERT_NE(second, nullptr);
    second->app->launch();
    QWidget* window = second->app->window();
    AppModel& model = *second->model;
    ASSERT_TRUE(processUntil([&] {
        QWidget* skip = findWidget("firstrun.skip", window);
        return skip && skip->isVisible();
    }, 60s));
    // Its first run, like everything else of it, lives in its own home.
    EXPECT_FALSE(model.firstRun().done());
    ASSERT_TRUE(click("firstrun.skip", window));
    ASSERT_TRUE(processUntil([&] { return window->findChild<OverviewView*>() != nullptr; }));
    auto* overview = window->findChild<OverviewView*>();
    ASSERT_TRUE(click(testkit::findButtonByText(QStringLiteral("Pair by Address\u2026"), window)));
    QPointer<QWidget> sheet = overview->pairSheet();
    ASSERT_NE(sheet, nullptr);
    QLineEdit* address = nullptr;
    for (QLineEdit* field : sheet->findChildren<QLineEdit*>()) {
        if (field->objectName().isEmpty()) address = field;
    }
    ASSERT_NE(address, nullptr);
    ASSERT_TRUE(testkit::type(address, QStringLiteral(" 127.0.0.1 ")));
    // Typed as people do: lower case, a space in the middle.
    const QString typed = QString::fromStdString(code.substr(0, 4) + " " + code.substr(4)).toLower();
    ASSERT_TRUE(testkit::type("pairsheet.code", typed, sheet));
    ASSERT_TRUE(click("pairsheet.pair", sheet));
    ASSERT_TRUE(processUntil([&] { return overview->pairSheet() == nullptr; }, 120s))
        << model.lastError().value_or("") << "\n" << first.output();

    // Paired: each knows the other, at 127.0.0.1, and the comparison read the
    // first copy's sealed inventory.
    ASSERT_EQ(model.peers().size(), 1u);
    const PeerRecord& peer = model.peers().front();
    EXPECT_EQ(peer.machineID.rawValue, idA);
    EXPECT_EQ(peer.host, "127.0.0.1");
    EXPECT_EQ(peer.port, pairByAddressPort);
    EXPECT_TRUE(model.report().has_value());
    EXPECT_TRUE(model.onlinePeers().contains(peer.machineID));
    EXPECT_NE(findWidget(QString::fromStdString("peer:" + peer.name), window), nullptr);

    const std::string idB = second->services->parts().machineID.rawValue;
    const auto peersA = readJSON(supportFolder(homeA.path()) / "peers.json");
    ASSERT_TRUE(peersA.has_value());
    const JSONValue* listed = peersA->member("peers");
    ASSERT_NE(listed, nullptr);
    ASSERT_NE(listed->arrayValue(), nullptr);
    bool lists = false;
    for (const JSONValue& record : *listed->arrayValue()) {
        const JSONValue* id = record.member("machineID");
        const JSONValue* host = record.member("host");
        lists = lists || (id && id->stringValue() && *id->stringValue() == idB && host && host->stringValue() &&
                          *host->stringValue() == "127.0.0.1");
    }
    EXPECT_TRUE(lists) << CanonicalJSON::encode(*peersA);

    EXPECT_TRUE(std::filesystem::exists(homeB.path() / "Library" / "Preferences"));
    second.reset();
}

// The port the program's peer server listens on, from its activity log.
std::optional<std::uint16_t> sharingPort(const std::filesystem::path& home) {
    const auto activity = readJSON(supportFolder(home) / "activity.json");
    if (!activity || !activity->arrayValue()) return std::nullopt;
    // The line names the port whether or not local-network discovery runs.
    static constexpr std::string_view markers[] = {"on the local network (port ", "Sharing this Mac's setup on port "};
    for (const JSONValue& entry : *activity->arrayValue()) {
        const JSONValue* text = entry.member("text");
        if (!text || !text->stringValue()) continue;
        const std::string& line = *text->stringValue();
        for (const std::string_view marker : markers) {
            const auto at = line.find(marker);
            if (at != std::string::npos) return static_cast<std::uint16_t>(std::stoul(line.substr(at + marker.size())));
        }
    }
    return std::nullopt;
}

// Two copies started on one home would each overwrite what the other saved:
// the second finds the first, says so and ends, writing nothing, while the
// first serves on.
TEST(TwoCopies, ASecondCopyOnTheSameHomeEndsByItselfAndTheFirstServesOn) {
    testkit::TemporaryDirectory home;
    const OutsideFetchesRefused offline;

    QuillmereProcess first(home.path());
    ASSERT_EQ(first.failure(), "");
    std::optional<std::uint16_t> port;
    const std::filesystem::path support = supportFolder(home.path());
    // Up and settled: sharing, and its pairing code written.
    ASSERT_TRUE(testkit::waitUntil(
        [&] {
            port = sharingPort(home.path());
            const auto peers = readJSON(support / "peers.json");
            return port && peers && peers->member("pairingCode");
        },
        60s))
        << first.output();
    const std::string identity = testkit::readFile(support / "machine.json");
    const std::vector<std::string> files = QuillmereProcess::namesIn(support);

    QuillmereProcess second(home.path());
    ASSERT_EQ(second.failure(), "");
    const std::optional<std::int32_t> status = second.endsWithin(15s);
    ASSERT_TRUE(status.has_value()) << "the second copy is still running; its output:\n" << second.output();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(second.output().find("Quillmere is already running"), std::string::npos) << second.output();
    EXPECT_EQ(testkit::readFile(support / "machine.json"), identity);
    EXPECT_EQ(QuillmereProcess::namesIn(support), files);

    // The first still answers other Macs, as itself.
    EXPECT_TRUE(first.running()) << first.output();
    HTTPFetch::Options quick;
    quick.timeout = 5s;
    const auto reply = HTTPFetch::get("http://127.0.0.1:" + std::to_string(*port) + "/ping", quick);
    const JSONValue answer = CanonicalJSON::decode(reply.body);
    const JSONValue* id = answer.member("machineID");
    ASSERT_TRUE(id && id->stringValue());
    EXPECT_NE(identity.find(*id->stringValue()), std::string::npos);
}

}  // namespace
}  // namespace quillmere
