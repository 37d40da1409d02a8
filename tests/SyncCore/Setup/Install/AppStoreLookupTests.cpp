/*
 * Checks how an App Store address is found for an app: a lookup by bundle identifier, then a
 * search by name, and last a link to the store's own search page. The fixture tests send HTTP
 * requests to a loopback server, whose recorded targets show which requests were made and in what
 * order. The parse tests hand reply text straight to the parser and need no server. The remaining
 * tests cover the country taken from the locale and which addresses may be passed to xdg-open.
 */
#include "SyncCore/Setup/Install/AppStoreLookup.hpp"

#include "SyncCore/Setup/Install/AddressOpener.hpp"
#include "SyncCore/Setup/SetupError.hpp"
#include "tests/support/LoopbackHTTPServer.hpp"
#include "tests/support/ScriptedCommandRunner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

namespace quillmere {
namespace {

using testkit::LoopbackHTTPServer;

// The lookup and search service played on the loopback interface: replies per
// service path, 404 for anything else.
class AppStoreLookupTests : public ::testing::Test {
protected:
    // The handler reads replies_ at each request, so a test can add replies after the server has
    // started. Pointing the service host at the server's base keeps the requests on this machine.
    AppStoreLookupTests()
        : server_([this](const std::string& target) {
              // The query is cut off, so one reply serves a path whatever its parameters. Without
              // a "?" find gives npos and the whole target is kept.
              const std::string path = target.substr(0, target.find('?'));
              const auto it = replies_.find(path);
              if (it == replies_.end()) return LoopbackHTTPServer::Response{404, "{}"};
              return it->second;
          }) {
        lookup_.fetch = &AppStoreLookup::urlSessionFetch;
        lookup_.hosts.service = server_.base();
    }

    // Must stay declared before server_: members are built in order and destroyed in reverse, so
    // the map exists for as long as the handler can use it.
    std::map<std::string, LoopbackHTTPServer::Response> replies_;
    LoopbackHTTPServer server_;
    AppStoreLookup lookup_;
};

TEST_F(AppStoreLookupTests, LookupHitGivesTheAppPage) {
    replies_["/lookup"] = {200, R"({"resultCount":1,"results":[{"bundleId":"com.example.app","trackId":1}]})"};
    EXPECT_EQ(lookup_.storeURL("com.example.app", "us"), "macappstore://apps.apple.com/app/id1");
    // Given a name as well, a lookup hit still decides the result, and no search is needed.
    EXPECT_EQ(lookup_.storeURL("com.example.app", "Example", "us"), "macappstore://apps.apple.com/app/id1");
    EXPECT_EQ(server_.targets().front(), "/lookup?bundleId=com.example.app&entity=macSoftware&country=us");
}

TEST_F(AppStoreLookupTests, OtherBundleIdentifierFallsBackToSearchByName) {
    replies_["/lookup"] = {200, R"({"results":[{"bundleId":"com.other.app","trackId":5}]})"};
    // Only the third result fits. "Examples Galore" runs on after the name without a separator,
    // and "EXAMPLE: Pro Edition" matches but has track 0, which is not a usable number.
    replies_["/search"] = {200, R"({"results":[
        {"trackName":"Examples Galore","trackId":7},
        {"trackName":"EXAMPLE: Pro Edition","trackId":0},
        {"trackName":"example \u2014 the app","trackId":42}]})"};
    // Without a name there is nothing to search for, so the call throws instead of falling back.
    try {
        lookup_.storeURL("com.example.app", "de");
        FAIL();
    } catch (const SetupError& e) {
        EXPECT_EQ(e.description(), "no App Store listing found for com.example.app");
    }
    EXPECT_EQ(lookup_.storeURL("com.example.app", "Example", "de"), "macappstore://apps.apple.com/app/id42");
    const auto targets = server_.targets();
    // One lookup from the first call, then a lookup and a search from the second.
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[2], "/search?term=Example&entity=macSoftware&country=de&limit=15");
}

TEST_F(AppStoreLookupTests, NoMatchGivesTheSearchPage) {
    replies_["/lookup"] = {200, R"({"results":[]})"};
    // "Examplex" only begins with the name, so it doesn't count. With a name given, the outcome is
    // the search page rather than an error.
    replies_["/search"] = {200, R"({"results":[{"trackName":"Examplex","trackId":3}]})"};
    EXPECT_EQ(lookup_.storeURL("com.example.app", "Example", "us"),
              "macappstore://search.itunes.apple.com/WebObjects/MZSearch.woa/wa/search?q=Example");
}

// A bare "&", "=" or "#" would cut the query short or split it, and "+" can be read as a space, so
// each is percent-encoded, and spaces become %20.
TEST_F(AppStoreLookupTests, FailedRequestsGiveTheSearchPageWithTheNameEncoded) {
    // Neither path is served: both answer 404.
    EXPECT_EQ(lookup_.storeURL("com.example.app", "C++ & Friends = #1", "us"),
              "macappstore://search.itunes.apple.com/WebObjects/MZSearch.woa/wa/search?q="
              "C%2B%2B%20%26%20Friends%20%3D%20%231");
    const auto targets = server_.targets();
    // The failed lookup did not end the attempt: the search was still sent before falling back.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[1], "/search?term=C%2B%2B%20%26%20Friends%20%3D%20%231&entity=macSoftware&country=us&limit=15");
}

TEST_F(AppStoreLookupTests, HTTPStatusOtherThan200IsAnError) {
    // The body alone would parse to a listing, so the error can only come from the status.
    replies_["/lookup"] = {404, R"({"results":[{"trackId":1}]})"};
    try {
        lookup_.storeURL("com.example.app", "us");
        FAIL();
    } catch (const SetupError& e) {
        EXPECT_EQ(e.kind(), SetupErrorCase::io);
        EXPECT_EQ(e.second(), "HTTP 404");
        EXPECT_EQ(e.first(), server_.base() + "/lookup?bundleId=com.example.app&entity=macSoftware&country=us");
    }
}

TEST_F(AppStoreLookupTests, OversizedReplyIsAFailedFetch) {
    // One byte over the limit is enough to fail. The error names the requested address, as it does
    // for other fetch failures, which tells it apart from a parse error.
    replies_["/lookup"] = {200, std::string(AppStoreLookup::maxReplyBytes + 1, ' ')};
    try {
        lookup_.storeURL("com.example.app", "us");
        FAIL();
    } catch (const SetupError& e) {
        EXPECT_EQ(e.kind(), SetupErrorCase::io);
        EXPECT_EQ(e.first(), lookup_.lookupURL("com.example.app", "us"));
    }
}

TEST(AppStoreLookupParseTests, LookupResultsAreFilteredByBundleAndTrack) {
    const AppStoreLookup lookup;
    struct Case {
        std::string reply;
        std::optional<std::string> page;
    };
    // A result without a bundle identifier, or with one that isn't text, is accepted, but a
    // differing one is passed over, and case counts. The track must be a positive whole number: 0,
    // -4, "3" and true are skipped, while 8.0 counts as 8.
    const std::vector<Case> cases = {
        {R"({"results":[{"trackId":9}]})", "macappstore://apps.apple.com/app/id9"},
        {R"({"results":[{"bundleId":"a.b","trackId":0},{"bundleId":"a.b","trackId":-4},{"bundleId":"a.b","trackId":12}]})",
         "macappstore://apps.apple.com/app/id12"},
        {R"({"results":[{"bundleId":"A.B","trackId":3}]})", std::nullopt},
        {R"({"results":[{"bundleId":"a.b","trackId":"3"},{"bundleId":"a.b","trackId":true}]})", std::nullopt},
        {R"({"results":[{"bundleId":"a.b","trackId":8.0}]})", "macappstore://apps.apple.com/app/id8"},
        {R"({"results":[{"bundleId":7,"trackId":5}]})", "macappstore://apps.apple.com/app/id5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        try {
            // When no page is expected the parser has to throw; a returned address would compare
            // unequal to nullopt and fail here.
            EXPECT_EQ(lookup.parseStoreURL(c.reply, "a.b"), c.page);
        } catch (const SetupError& e) {
            EXPECT_FALSE(c.page);
            EXPECT_EQ(e.kind(), SetupErrorCase::appStoreListingNotFound);
        }
    }
}

// Replies are read by the rules of JSON, not by our canonical reader: a number
// out of range or a lone surrogate costs only the result that holds it.
TEST(AppStoreLookupParseTests, OddValuesCostOnlyTheirOwnResult) {
    const AppStoreLookup lookup;
    // Each reply pairs an odd value with a good result for track 21. 1e400 is beyond a double and
    // 1e-400 is too small for one, yet neither may spoil the reply. Odd values in fields that
    // aren't used, and a leading byte order mark, do no harm either.
    const std::vector<std::string> lookups = {
        R"({"results":[{"bundleId":"a.b","trackId":1e400},{"bundleId":"a.b","trackId":21}]})",
        R"({"results":[{"bundleId":"a.b","trackId":-1e400},{"bundleId":"a.b","trackId":1e-400},)"
        R"({"bundleId":"a.b","trackId":21}]})",
        R"({"results":[{"bundleId":"\ud800","trackId":4},{"bundleId":"a.b","trackId":21,"x":"\udfff"}]})",
        R"({"resultCount":1e999,"results":[{"bundleId":"a.b","trackId":21,"price":-1E+400}]})",
        "\xEF\xBB\xBF" R"({"results":[{"bundleId":"a.b","trackId":21}]})",
    };
    for (const std::string& reply : lookups) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(lookup.parseStoreURL(reply, "a.b"), "macappstore://apps.apple.com/app/id21");
    }
    // "Things" followed by a lone surrogate is not a match, and neither is a right name with an
    // unusable track, so both searches go on to the second result.
    const std::vector<std::string> searches = {
        R"({"results":[{"trackName":"Things\ud800","trackId":3},{"trackName":"Things: Tasks","trackId":21}]})",
        R"({"results":[{"trackName":"Things","trackId":1e400},{"trackName":"things","trackId":21.0}]})",
    };
    for (const std::string& reply : searches) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(lookup.parseSearch(reply, "Things"), "macappstore://apps.apple.com/app/id21");
    }
}

TEST(AppStoreLookupParseTests, RepliesThatAreNotLookupResultsAreIOErrors) {
    const AppStoreLookup lookup;
    // These cover a wrong top-level type, "results" missing or not an array, an element that isn't
    // an object, and a truncated reply.
    for (const std::string_view reply : {"", "[]", "{}", R"({"results":{}})", R"({"results":[1]})", "{"}) {
        SCOPED_TRACE(reply);
        try {
            lookup.parseStoreURL(reply, "a.b");
            FAIL();
        } catch (const SetupError& e) {
            EXPECT_EQ(e.description(), "App Store lookup: the reply wasn't a lookup result");
        }
        // The search parser reports the same damage as no match, which lets the caller go on to
        // the search page.
        EXPECT_EQ(lookup.parseSearch(reply, "x"), std::nullopt);
    }
}

TEST(AppStoreLookupParseTests, SearchMatchesTheNameOrTheNameAndASeparator) {
    const AppStoreLookup lookup;
    struct Case {
        std::string trackName;
        bool matches;
    };
    // After the name may come a colon, or a hyphen or dash with spaces around it. "Things-x" has
    // no spaces and fails. The dashes here are real characters in the reply, not JSON escapes.
    const std::vector<Case> cases = {
        {"Things", true},          {"THINGS: To Do", true},   {"things - planner", true},
        {"Things \u2013 more", true}, {"Things \u2014 more", true}, {"Thingsy", false},
        {"Things-x", false},       {"Thing", false},          {"My Things", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trackName);
        // The name goes into the JSON unescaped, so a new case must not contain quotes or
        // backslashes.
        const std::string reply = R"({"results":[{"trackName":")" + c.trackName + R"(","trackId":4}]})";
        EXPECT_EQ(lookup.parseSearch(reply, "things").has_value(), c.matches);
    }
}

TEST(AppStoreLookupParseTests, DamagedRepliesNeverEscapeTheirErrors) {
    const AppStoreLookup lookup;
    const std::string reply =
        R"({"resultCount":2,"results":[{"bundleId":"a.b","trackName":"Things: To Do","trackId":904280696},)"
        R"({"bundleId":"c.d","trackName":"Other","trackId":1.5e3}]})";
    // The fixed seed gives the same damaged replies on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string mutated = reply;
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
            // At most four bytes are removed from a much longer reply, so the size is never zero
            // in this modulo.
            const std::size_t at = random() % mutated.size();
            if (random() % 2 == 0) mutated[at] = static_cast<char>(random() % 256);
            else mutated.erase(at, 1);
        }
        // A SetupError is a proper outcome, as is an address with the right prefix; any other
        // exception fails the test. parseSearch is called outside the try because it must not
        // throw at all.
        try {
            const std::string page = lookup.parseStoreURL(mutated, "a.b");
            EXPECT_EQ(page.rfind("macappstore://apps.apple.com/app/id", 0), 0u);
        } catch (const SetupError&) {
        }
        (void)lookup.parseSearch(mutated, "Things");
    }
}

TEST(AppStoreLookupCountryTests, RegionComesFromTheLocale) {
    EXPECT_EQ(AppStoreLookup::country("C"), "us");
    EXPECT_EQ(AppStoreLookup::country("POSIX"), "us");
    EXPECT_EQ(AppStoreLookup::country(""), "us");
    // The region is the part after the underscore, up to a "." or "@", in lower case. A locale
    // without one, such as "en", gives "us".
    EXPECT_EQ(AppStoreLookup::country("de_DE.UTF-8"), "de");
    EXPECT_EQ(AppStoreLookup::country("fr_CA@euro"), "ca");
    EXPECT_EQ(AppStoreLookup::country("en"), "us");

    const char* saved[3] = {};
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string copies[3];
    // The text is copied because later setenv and unsetenv calls may invalidate what getenv
    // returned. All three variables are cleared so that LANG alone decides.
    for (int i = 0; i < 3; ++i) {
        if (const char* v = std::getenv(names[i])) {
            copies[i] = v;
            saved[i] = copies[i].c_str();
        }
        ::unsetenv(names[i]);
    }
    ::setenv("LANG", "C", 1);
    EXPECT_EQ(AppStoreLookup::defaultCountry(), "us");
    ::setenv("LANG", "sv_SE.UTF-8", 1);
    EXPECT_EQ(AppStoreLookup::defaultCountry(), "se");
    ::unsetenv("LANG");
    // A null entry means the variable was unset before, and it stays unset. The checks above use
    // EXPECT, since an ASSERT could return before this restore.
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) ::setenv(names[i], saved[i], 1);
    }
}

TEST(AddressOpenerTests, OnlyWebStoreAndSettingsAddressesAreOpened) {
    testkit::ScriptedCommandRunner runner;
    // The scheme is compared without regard to case, and "https:" fails because nothing follows
    // it. Text with a leading dash is refused, as a command could take it for an option.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.org/download", true},
        {"HTTP://example.org", true},
        {"macappstore://apps.apple.com/app/id1", true},
        {"x-apple.systempreferences:com.apple.Sharing-Settings.extension", true},
        {"-a Terminal", false},
        {"--help", false},
        {"file:///etc/passwd", false},
        {"/Applications/Calculator.app", false},
        {"javascript:alert(1)", false},
        {"https:", false},
        {"", false},
    };
    for (const auto& [address, openable] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(AddressOpener::isOpenable(address), openable);
        // An answer is scripted for refused addresses too, so the throw expected below can't be
        // put down to a missing answer.
        runner.answer({"/usr/bin/xdg-open", address}, 0, "");
        if (openable) {
            EXPECT_NO_THROW(AddressOpener::open(runner, address));
        } else {
            EXPECT_THROW(AddressOpener::open(runner, address), SetupError);
            // Refusal has to come before the command is run, not after it.
            EXPECT_EQ(runner.count({"/usr/bin/xdg-open", address}), 0u);
        }
    }
    // The message combines the exit status with the error output, without its final newline.
    runner.answer({"/usr/bin/xdg-open", "https://x.example"}, 3, "", "no handler\n");
    try {
        AddressOpener::open(runner, "https://x.example");
        FAIL();
    } catch (const SetupError& e) {
        EXPECT_EQ(e.description(), "open exited with status 3: no handler");
    }
}

}  // namespace
}  // namespace quillmere
