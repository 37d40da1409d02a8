/*
 * Checks how a cask catalogue is loaded, downloaded, parsed and looked up by app file name. The
 * loading tests share a fixture that owns a temporary home, a loopback server and a fixed clock: a
 * test dates the cache file against that clock, calls load, then tells from the cask count and the
 * requests the server saw whether cache, download or memo answered. The fetch tests call the
 * download functions directly, while the parse and index tests need neither files nor a server.
 */
#include "SyncCore/Setup/Comparison/CaskCatalog.hpp"

#include "Platform/HTTPFetch.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/LoopbackHTTPServer.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <random>

namespace quillmere {
namespace {

using testkit::LoopbackHTTPServer;
using testkit::TemporaryDirectory;
using namespace std::chrono_literals;

// A catalogue document of `count` casks, cask i installing "App<i>.app".
std::string catalogueText(std::size_t count, std::string_view prefix = "App") {
    // A count of 0 gives "[]". Tokens and homepages depend only on the index, so the prefix shows
    // in the app names alone.
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ",";
        text += R"({"token":"cask-)" + std::to_string(i) + R"(","homepage":"https://example.org/)" +
                std::to_string(i) + R"(","artifacts":[{"app":[")" + std::string(prefix) + std::to_string(i) +
                R"(.app"]}]})";
    }
    return text + "]";
}

// Sets access and modification time alike. The nanosecond count is split into seconds and
// remainder, so 1,500,000,000 becomes 1 s and 500,000,000 ns. Dates must not lie before 1970,
// because a negative remainder is not a valid tv_nsec. ASSERT_EQ needs a void function and leaves
// only this helper, not the calling test.
void setModified(const std::filesystem::path& file, std::chrono::system_clock::time_point when) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    timespec times[2];
    for (auto& t : times) {
        t.tv_sec = static_cast<time_t>(since.count() / 1'000'000'000);
        t.tv_nsec = static_cast<long>(since.count() % 1'000'000'000);
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class CaskCatalogLoadTests : public ::testing::Test {
protected:
    // The handler reads status_ and body_ when a request arrives, so a test can change the reply
    // after construction. body_ has no lock; change it only while no request is running.
    CaskCatalogLoadTests()
        : server_([this](const std::string&) {
              return LoopbackHTTPServer::Response{status_.load(), body_};
          }) {}

    // Passes now_ as the current time, so the age of the cache depends on the fixture's clock and
    // not on how long the test runs. The fetch function is the real one, pointed at the loopback
    // server.
    std::optional<CaskCatalog> load(std::size_t minimum = 1000) {
        return CaskCatalog::load(home_.path(), &CaskCatalog::urlSessionFetch, now_, minimum,
                                 server_.base() + "/api/cask.json");
    }
    // The date must be set after the bytes, since writing the file would reset it. A negative age
    // dates the file after now_.
    void writeCache(std::string_view bytes, std::chrono::system_clock::duration age) {
        testkit::writeFile(CaskCatalog::cacheURL(home_.path()), bytes);
        setModified(CaskCatalog::cacheURL(home_.path()), now_ - age);
    }
    // Counts requests that reached the server, including those answered with an error status.
    std::size_t fetches() const { return server_.targets().size(); }

    TemporaryDirectory home_;
    std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
    std::atomic<int> status_{200};
    // One cask more than the default minimum of 1000, so this download is accepted unless a test
    // replaces it.
    std::string body_ = catalogueText(1001, "Fresh");
    // Declared last so that status_ and body_ exist before the server can call the handler, and
    // outlive it on destruction.
    LoopbackHTTPServer server_;
};

TEST_F(CaskCatalogLoadTests, CacheYoungerThanADayIsUsedWithoutFetching) {
    // Three casks are far below the minimum of 1000, yet they are accepted: the minimum applies to
    // downloads, not to a fresh cache.
    writeCache(catalogueText(3), 23h);
    const auto catalog = load();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->count(), 3u);
    EXPECT_EQ(fetches(), 0u);
}

TEST_F(CaskCatalogLoadTests, CacheOlderThanADayIsReplacedByALargeEnoughDownload) {
    writeCache(catalogueText(3), 25h);
    const auto catalog = load();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->count(), 1001u);
    EXPECT_EQ(server_.targets(), std::vector<std::string>{"/api/cask.json"});
    EXPECT_EQ(testkit::readFile(CaskCatalog::cacheURL(home_.path())), body_);
    // The name in the download is "Fresh7.app", so this also shows that the lookup ignores letter
    // case.
    ASSERT_NE(catalog->entry("fresh7.APP"), nullptr);
}

TEST_F(CaskCatalogLoadTests, CacheDatedInTheFutureCountsAsStale) {
    // An age of -2h puts the file two hours ahead of now_. Such a date must not keep a cache
    // fresh, or a wrong clock could hold back updates.
    writeCache(catalogueText(3), -2h);
    const auto catalog = load();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(catalog->count(), 1001u);
}

TEST_F(CaskCatalogLoadTests, DownloadOfExactlyTheMinimumIsNotKept) {
    // The count has to exceed the minimum: 1000 is refused, where the 1001 of the default body is
    // kept.
    body_ = catalogueText(1000);
    EXPECT_FALSE(load()) << "no cache to fall back on";
    EXPECT_FALSE(std::filesystem::exists(CaskCatalog::cacheURL(home_.path())));

    // Thirty days is stale, so a download is tried first and refused again. The old cache then
    // answers, and its bytes must not have been overwritten.
    writeCache(catalogueText(5), 30 * 24h);
    const auto catalog = load();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->count(), 5u);
    EXPECT_EQ(testkit::readFile(CaskCatalog::cacheURL(home_.path())), catalogueText(5));
}

TEST_F(CaskCatalogLoadTests, FailedFetchesFallBackToTheCacheOfAnyAge) {
    // The body still holds 1001 valid casks, so the status alone causes the refusal. 304 counts as
    // a failure too, like 404 and 500.
    for (const int status : {304, 500, 404}) {
        SCOPED_TRACE(status);
        status_ = status;
        // Removes the file written by the previous round, which would otherwise answer the load
        // that expects no catalogue.
        std::filesystem::remove(CaskCatalog::cacheURL(home_.path()));
        EXPECT_FALSE(load());
        writeCache(catalogueText(2), 400 * 24h);
        const auto catalog = load();
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->count(), 2u);
    }
}

TEST_F(CaskCatalogLoadTests, UnreachableServerFallsBackToTheCache) {
    // The address bypasses server_ and home_ holds no cache file, so the result is an empty
    // optional and not an exception.
    const auto catalog = CaskCatalog::load(home_.path(), &CaskCatalog::urlSessionFetch, now_, 1000,
                                           "http://127.0.0.1:1/api/cask.json");
    EXPECT_FALSE(catalog);
}

TEST_F(CaskCatalogLoadTests, FreshCacheIsParsedOncePerModification) {
    // now_ stands still during the test, so equal ages give exactly equal modification dates.
    writeCache(catalogueText(3), 1h);
    ASSERT_EQ(load()->count(), 3u);

    // Same date, other bytes: the memo answers, so the file is not read again.
    writeCache(catalogueText(9), 1h);
    EXPECT_EQ(load()->count(), 3u);

    // A new modification date is parsed afresh.
    writeCache(catalogueText(9), 2h);
    EXPECT_EQ(load()->count(), 9u);
    EXPECT_EQ(fetches(), 0u);
}

TEST_F(CaskCatalogLoadTests, FreshCacheThatIsNotAnArrayGivesAnEmptyCatalogueWithoutFetching) {
    writeCache(R"({"token":"x"})", 1h);
    const auto catalog = load();
    // A present but empty catalogue differs from no catalogue: unusable content in a fresh file
    // does not trigger a download.
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->count(), 0u);
    EXPECT_EQ(fetches(), 0u);
}

TEST_F(CaskCatalogLoadTests, DownloadIsMemoisedUnderTheNewFileDate) {
    const auto first = load();
    ASSERT_TRUE(first);
    // The written cache is fresh now; replacing its bytes under the same date
    // shows that the second load comes from the memo.
    const auto file = CaskCatalog::cacheURL(home_.path());
    struct stat info {};
    // The date has to be read before the file is rewritten, because writing changes it.
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    testkit::writeFile(file, catalogueText(2));
    timespec times[2] = {info.st_mtim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // The download was written after the fixture took now_, so its date may lie ahead of that
    // clock. Without this step the file could count as future-dated, and the load would fetch
    // again.
    now_ = std::chrono::system_clock::now();
    // Reading the file would give 2, so 1001 can only come from the memo.
    EXPECT_EQ(load()->count(), 1001u);
    EXPECT_EQ(fetches(), 1u);
}

TEST(CaskCatalogFetchTests, OversizedRepliesFail) {
    const std::string big(1024, 'x');
    for (const bool announced : {true, false}) {
        LoopbackHTTPServer server([&](const std::string&) { return LoopbackHTTPServer::Response{200, big, announced}; });
        // The body has 1024 bytes: a limit of 1000 throws, while a limit of 1024 returns it whole,
        // so the limit is inclusive. Both must hold whichever way the reply is sent.
        EXPECT_THROW(fetchOK(server.base() + "/", 1000), HTTPFetch::FetchError) << announced;
        EXPECT_EQ(fetchOK(server.base() + "/", 1024), big);
    }
}

TEST(CaskCatalogFetchTests, NonOKStatusIsAnIOErrorNamingTheStatus) {
    LoopbackHTTPServer server([](const std::string&) { return LoopbackHTTPServer::Response{500, "oops"}; });
    const std::string url = server.base() + "/api/cask.json";
    try {
        CaskCatalog::urlSessionFetch(url);
        // Without this line the test would pass if nothing were thrown.
        FAIL() << "expected an error";
    } catch (const SetupError& e) {
        EXPECT_EQ(e.description(), url + ": HTTP 500");
    }
}

TEST(CaskCatalogFetchTests, OnlyWebAddressesAreFetched) {
    EXPECT_THROW(fetchOK("file:///etc/passwd", 1000), HTTPFetch::FetchError);
    // This string has the form of a command-line option and must be refused as an address, just
    // like the file URL.
    EXPECT_THROW(fetchOK("-o/tmp/x", 1000), HTTPFetch::FetchError);
}

TEST(CaskCatalogParseTests, ReadsTokensHomepagesAndAppNames) {
    const auto catalog = CaskCatalog::parse(R"([
        {"token":"foo","homepage":"https://foo.example","artifacts":[{"app":["Foo Bar.app",{"target":"Sub/Foo.app"},3]},{"zap":[]}]},
        {"token":"nohome","homepage":7,"artifacts":[{"app":["NoHome.app"]}]},
        {"token":"mixed","artifacts":[{"app":["Mixed.app"]},"not an object"]},
        {"token":"bare"},
        {"token":""},
        {"homepage":"https://x"},
        {"token":5},
        "string",
        42
    ])");
    // Counted are foo, nohome, mixed and bare. An empty, absent or numeric token drops its
    // element, as does an element that is not an object.
    EXPECT_EQ(catalog.count(), 4u);
    ASSERT_NE(catalog.entry("foo bar.app"), nullptr);
    EXPECT_EQ(catalog.entry("FOO.app")->token, "foo");
    // The target "Sub/Foo.app" is reduced to its last component, and the number 3 in the list is
    // skipped without losing the names beside it.
    EXPECT_EQ(catalog.entry("Foo Bar.app")->appNames, (std::vector<std::string>{"Foo Bar.app", "Foo.app"}));
    EXPECT_EQ(catalog.entry("Foo.app")->homepage, std::optional<std::string>("https://foo.example"));
    ASSERT_NE(catalog.entry("nohome.app"), nullptr);
    EXPECT_EQ(catalog.entry("NoHome.app")->homepage, std::nullopt);
    // One artifact that is not an object costs the cask all its app names, although the cask
    // itself is still counted.
    EXPECT_EQ(catalog.entry("Mixed.app"), nullptr);
    // The three names are those of foo (two) and nohome (one); mixed and bare add none.
    EXPECT_EQ(catalog.byFileName().size(), 3u);
}

TEST(CaskCatalogParseTests, NonArraysAndBrokenBytesGiveAnEmptyCatalogue) {
    for (const std::string_view text : {"", "{}", "\"x\"", "[", "[{]", "[1,2]"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CaskCatalog::parse(text).count(), 0u);
    }
}

// Catalogue bytes come from the network: every prefix and many random
// mutations of a real-shaped document parse without failing, and nesting far
// beyond the reader's limit is refused rather than followed.
TEST(CaskCatalogParseTests, DamagedDocumentsNeverFail) {
    const std::string document =
        R"([{"token":"a","homepage":"https://a","artifacts":[{"app":["A.app",{"target":"x/B.app"}]},{"zap":{}}]},)"
        R"({"token":"b@beta","artifacts":[{"app":["A.app"]}],"desc":"\u00e9\ud83d\ude00"}])";
    // The upper bound is included, so the run goes from the empty text to the undamaged document.
    for (std::size_t n = 0; n <= document.size(); ++n) {
        const auto catalog = CaskCatalog::parse(std::string_view(document).substr(0, n));
        EXPECT_LE(catalog.count(), 2u);
    }
    // A fixed seed gives the same mutations on each run, so a failure can be repeated.
    std::mt19937 random(2026);
    for (int round = 0; round < 3000; ++round) {
        std::string mutated = document;
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
            // At most four single-byte erasures hit a much longer document, so the size never
            // reaches zero and the modulo stays valid.
            const std::size_t at = random() % mutated.size();
            switch (random() % 3) {
                case 0: mutated[at] = static_cast<char>(random() % 256); break;
                case 1: mutated.erase(at, 1); break;
                // The literal has eight characters, so index 8 picks its terminating null and a
                // zero byte can be inserted as well.
                default: mutated.insert(at, 1, "[]{}\",:0"[random() % 9]); break;
            }
        }
        const auto catalog = CaskCatalog::parse(mutated);
        EXPECT_LE(catalog.count(), 3u);
    }
    // With 200,000 open brackets, a reader that recursed without a limit could exhaust the stack.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(CaskCatalog::parse(deep).count(), 0u);
}

// The catalogue comes from outside and is read by the rules of JSON: one cask
// with a number out of range, a lone surrogate or nesting beyond any reader's
// limit costs only itself, if that.
TEST(CaskCatalogParseTests, OddValuesInOneCaskCostNoOtherCask) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // 1e400 is beyond the range of a double and -1e-999 is too small for one. The 300 nested
    // arrays sit in a field the lookup does not need, so "Deep.app" must still be found.
    const std::string document =
        R"([{"token":"big","version":1e400,"artifacts":[{"app":["Big.app"]}]},)"
        R"({"token":"lone","desc":"\ud800","homepage":"https://lone\udc00","artifacts":[{"app":["Lone\ud800.app"]}]},)"
        R"({"token":"deep","variations":)" + deep + R"(,"artifacts":[{"app":["Deep.app"]}]},)"
        R"({"token":"plain","artifacts":[{"app":["Plain.app"]}],"depends_on":{"macos":{">=":["12"]}},"n":-1e-999}])";
    const CaskCatalog catalog = CaskCatalog::parse(document);
    EXPECT_EQ(catalog.count(), 4u);
    for (const char* name : {"big.app", "Plain.app", "Deep.app"}) {
        EXPECT_NE(catalog.entry(name), nullptr) << name;
    }
    // The three bytes are U+FFFD in UTF-8: a lone surrogate is replaced by that character, and the
    // rest of the string is kept.
    ASSERT_NE(catalog.entry("Lone\xEF\xBF\xBD.app"), nullptr);
    EXPECT_EQ(catalog.entry("Lone\xEF\xBF\xBD.app")->homepage, std::optional<std::string>("https://lone\xEF\xBF\xBD"));
}

TEST(CaskCatalogIndexTests, FirstCaskWinsUnlessItsTokenIsVersioned) {
    using Entry = CaskCatalog::Entry;
    struct Case {
        std::vector<Entry> entries;
        std::string winner;
    };
    // A later cask takes over a shared name only if the earlier token has an "@" part and its own
    // has none. When both have one, as in the last row, the first stays.
    const std::vector<Case> cases = {
        {{{"first", {}, {"Same.app"}}, {"second", {}, {"same.app"}}}, "first"},
        {{{"first@beta", {}, {"Same.app"}}, {"second", {}, {"Same.app"}}}, "second"},
        {{{"first", {}, {"Same.app"}}, {"second@beta", {}, {"Same.app"}}}, "first"},
        {{{"first@beta", {}, {"Same.app"}}, {"second@nightly", {}, {"Same.app"}}}, "first@beta"},
    };
    for (const Case& c : cases) {
        const CaskCatalog catalog(c.entries);
        ASSERT_NE(catalog.entry("SAME.APP"), nullptr);
        EXPECT_EQ(catalog.entry("same.app")->token, c.winner);
        // Losing the shared name does not remove a cask: both still count.
        EXPECT_EQ(catalog.count(), 2u);
    }
}

TEST(CaskCatalogIndexTests, LookupIgnoresLetterCaseBeyondASCII) {
    // The two letters differ in their UTF-8 bytes, so folding only A to Z would miss this match.
    const CaskCatalog catalog({{"umlaut", {}, {"ÄRGER.app"}}});
    ASSERT_NE(catalog.entry("ärger.APP"), nullptr);
}

}  // namespace
}  // namespace quillmere
