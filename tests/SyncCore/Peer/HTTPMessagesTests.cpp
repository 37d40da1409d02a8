/*
 * Checks the request parser and the response serialiser on literal bytes, with no socket involved.
 * Many parser tests go through one helper that turns the three ways a parse can end (more bytes
 * needed, a request, an exception) into a plain value, so that a table can compare them as short
 * strings. Two tests instead feed a growing buffer together with a progress object that is kept
 * between calls, and must meet the same answers and limits as a parse in one go. The response
 * tests mostly compare whole serialised messages byte for byte.
 */
#include "SyncCore/Peer/HTTPParseError.hpp"
#include "SyncCore/Peer/HTTPRequestParser.hpp"
#include "SyncCore/Peer/HTTPResponse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using namespace std::string_literals;
namespace P = HTTPRequestParser;

// What one parse gave: waiting for more, a request, or the error's text.
struct Outcome {
    bool waiting = false;
    std::optional<P::Parsed> parsed;
    std::string error;
    std::int64_t status = 0;
};

Outcome parse(const std::string& bytes) {
    Outcome outcome;
    try {
        outcome.parsed = P::parse(bytes, P::maxHeaderBytes, P::maxBodyBytes);
        // An empty optional means that more bytes are needed and is no error. A throw skips this
        // line, so a refused parse leaves `waiting` false and `parsed` empty, which keeps the
        // three outcomes apart.
        outcome.waiting = !outcome.parsed;
    } catch (const HTTPParseError& e) {
        outcome.error = e.description();
        outcome.status = e.status();
    }
    return outcome;
}

// A head of exactly `length` bytes before its terminator.
std::string headOfLength(std::size_t length) {
    std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
    // The fixed part is 23 bytes long, and `length` must not be below that: the subtraction is
    // unsigned and would wrap round to a huge count.
    head.append(length - head.size(), 'a');
    return head;
}

struct Case {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string bytes;
    std::string expected;  // "wait", "ok", or the error's text form
};

class ParserVectors : public ::testing::TestWithParam<Case> {};

TEST_P(ParserVectors, GivesTheExpectedOutcome) {
    const Case& c = GetParam();
    const Outcome outcome = parse(c.bytes);
    const std::string got = outcome.waiting ? "wait" : outcome.parsed ? "ok" : outcome.error;
    EXPECT_EQ(got, c.expected);
}

// The inner quotes belong to the expected text, because the error's description wraps its message
// as malformed("...").
const std::string badLine = R"(malformed("bad request line"))";

// The head limit counts the four bytes of the terminator: 65,532 + 4 = 65,536 parses, while 65,533
// + 4 is refused. Without a terminator, 65,536 bytes still wait and one more is refused. A body
// declared as 1,048,577 bytes is refused before a byte of it has come. The overflowing length is
// one past the largest signed 64-bit number, and a repeated Content-Length is refused even when
// both values agree.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ParserVectors,
    ::testing::Values(
        Case{"empty", "", "wait"},
        Case{"requestLineAndOneCRLF", "GET / HTTP/1.1\r\n", "wait"},
        Case{"headLimitExactlyWaits", std::string(65'536, 'a'), "wait"},
        Case{"headLimitPlusOne", std::string(65'537, 'a'), "headersTooLarge"},
        Case{"head65532Parses", headOfLength(65'532) + "\r\n\r\n", "ok"},
        Case{"head65533Refused", headOfLength(65'533) + "\r\n\r\n", "headersTooLarge"},
        Case{"twoSpaces", "GET  / HTTP/1.1\r\n\r\n", badLine},
        Case{"leadingSpace", " GET / HTTP/1.1\r\n\r\n", badLine},
        Case{"http2", "GET / HTTP/2\r\n\r\n", badLine},
        Case{"noVersion", "GET /\r\n\r\n", badLine},
        Case{"http10", "GET / HTTP/1.0\r\n\r\n", "ok"},
        Case{"lowerMethod", "get / HTTP/1.1\r\n\r\n", R"(malformed("bad method"))"},
        Case{"hyphenMethod", "M-SEARCH / HTTP/1.1\r\n\r\n", R"(malformed("bad method"))"},
        Case{"digitMethod", "GET2 / HTTP/1.1\r\n\r\n", R"(malformed("bad method"))"},
        Case{"asteriskTarget", "OPTIONS * HTTP/1.1\r\n\r\n", R"(malformed("target must be origin-form"))"},
        Case{"absoluteTarget", "GET http://h/p HTTP/1.1\r\n\r\n", R"(malformed("target must be origin-form"))"},
        Case{"spaceBeforeColon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", R"(malformed("bad header name"))"},
        Case{"emptyName", "GET / HTTP/1.1\r\n: x\r\n\r\n", R"(malformed("bad header name"))"},
        Case{"foldedLine", "GET / HTTP/1.1\r\nA: 1\r\n continued\r\n\r\n", R"(malformed("header without colon"))"},
        Case{"notUTF8", "GET /\xff HTTP/1.1\r\n\r\n", R"(malformed("head is not UTF-8"))"},
        Case{"identityAnyCase", "POST / HTTP/1.1\r\nTransfer-Encoding: IdEnTiTy\r\n\r\n", "ok"},
        Case{"chunked", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
             "unsupportedTransferEncoding"},
        Case{"negativeLength", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", R"(malformed("bad Content-Length"))"},
        Case{"letterLength", "POST / HTTP/1.1\r\nContent-Length: ten\r\n\r\n", R"(malformed("bad Content-Length"))"},
        Case{"twiceLength", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
             R"(malformed("bad Content-Length"))"},
        Case{"overflowLength", "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n",
             R"(malformed("bad Content-Length"))"},
        Case{"bodyTooLarge", "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", "bodyTooLarge"},
        Case{"largestBodyWaits", "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", "wait"},
        Case{"bodyPartlyIn", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", "wait"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// One input for each kind of error in the table above. That table compares only the text, so a
// wrong status would pass there.
TEST(HTTPRequestParser, StatusesFollowTheCase) {
    EXPECT_EQ(parse("get / HTTP/1.1\r\n\r\n").status, 400);
    EXPECT_EQ(parse(std::string(65'537, 'a')).status, 431);
    EXPECT_EQ(parse("POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n").status, 413);
    EXPECT_EQ(parse("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n").status, 501);
}

TEST(HTTPRequestParser, ReadsFieldsAndStopsAtTheDeclaredBody) {
    // The leading plus in Content-Length is accepted, and the five bytes it declares end the body
    // before " EXTRA". A hex escape takes in every hex digit that follows it, so the character
    // after \xa0 must not be a digit or a letter from a to f; `h` ends the escape.
    const Outcome outcome = parse("POST /v2/x?a=1 HTTP/1.1\r\nContent-Length: +5\r\nX-A: 1\r\nx-a:  2 \r\n"
                                  "Host:\t\xc2\xa0h\xe2\x80\x83\r\n\r\nhello EXTRA");
    ASSERT_TRUE(outcome.parsed);
    const HTTPRequest& request = outcome.parsed->request;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v2/x");
    EXPECT_EQ(request.query, (std::map<std::string, std::string>{{"a", "1"}}));
    // Names that differ only in case are one header: the values are trimmed, then joined with a
    // comma and a space in the order they came.
    EXPECT_EQ(request.headers.at("x-a"), "1, 2");
    EXPECT_EQ(request.headers.at("host"), "h");  // tab, no-break and em spaces trimmed
    // header() takes a name in any case, whereas the map itself is read with lower-case keys.
    EXPECT_EQ(request.header("CONTENT-LENGTH"), "+5");
    EXPECT_EQ(request.header("X-a"), "1, 2");
    EXPECT_EQ(request.header("missing"), std::nullopt);
    EXPECT_EQ(request.body, "hello");
    // Consumed covers the head, its terminator and the declared body. The request is spelled out
    // again without " EXTRA" so that its size is the expected count.
    EXPECT_EQ(outcome.parsed->consumed, std::string("POST /v2/x?a=1 HTTP/1.1\r\nContent-Length: +5\r\nX-A: 1\r\n"
                                                    "x-a:  2 \r\nHost:\t\xc2\xa0h\xe2\x80\x83\r\n\r\nhello")
                                            .size());
}

TEST(HTTPRequestParser, LoneLineBreaksAreOrdinaryCharacters) {
    // Only CR and LF together end a line, so a lone one inside a value neither starts a new header
    // nor makes the head malformed.
    const Outcome outcome = parse("GET / HTTP/1.1\r\nX-A: a\nb\rc\r\n\r\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.parsed->request.headers.at("x-a"), "a\nb\rc");
}

TEST(HTTPRequestParser, SplitsAndDecodesTheQuery) {
    // The path keeps its escapes. Of a repeated name the last value wins, a bad escape in a value
    // leaves it empty, and a bad escape in a name drops the pair. In `a+b%2Bc` the plus has to
    // become a space before the escapes are decoded, or %2B would end as a space too.
    const auto [path, query] = P::splitTarget("/a%20b?x=1&x=2&y=%zz&%zz=3&flag&=v&q=a+b%2Bc");
    EXPECT_EQ(path, "/a%20b");
    EXPECT_EQ(query, (std::map<std::string, std::string>{{"x", "2"}, {"y", ""}, {"flag", ""}, {"", "v"},
                                                         {"q", "a b+c"}}));
    EXPECT_EQ(P::splitTarget("/p").second.size(), 0u);
    // Only the first equals sign splits a pair, so `a=b=c` gives "b=c". Empty pairs are skipped,
    // `#` and a second `?` are ordinary characters, and %FF, which is not UTF-8 on its own, leaves
    // an empty value.
    const auto [path2, query2] = P::splitTarget("/p?a=b=c&&k=%C3%A9#f?g&bad=%FF&%");
    EXPECT_EQ(path2, "/p");
    EXPECT_EQ(query2, (std::map<std::string, std::string>{{"a", "b=c"}, {"k", "\xc3\xa9#f?g"}, {"bad", ""}}));
}

TEST(HTTPRequestParser, AResumedParseGivesTheSameAnswersPieceByPiece) {
    const std::string request = "POST /ping?x=1 HTTP/1.1\r\nA: 1\r\nContent-Length: 4\r\n\r\nbodyTAIL";
    const auto whole = P::parse(request, P::maxHeaderBytes, P::maxBodyBytes);
    ASSERT_TRUE(whole);
    // One progress object belongs to one growing buffer. Each call is given the whole buffer so
    // far, not just the new byte.
    P::Progress progress;
    std::string buffer;
    std::optional<P::Parsed> pieced;
    for (char c : request) {
        buffer += c;
        pieced = P::parse(buffer, P::maxHeaderBytes, P::maxBodyBytes, progress);
        // Leaves the loop before TAIL is appended, yet `consumed` must equal that of the whole
        // parse, which had the tail in front of it.
        if (pieced) break;
    }
    ASSERT_TRUE(pieced);
    EXPECT_EQ(pieced->request, whole->request);
    EXPECT_EQ(pieced->consumed, whole->consumed);
}

TEST(HTTPRequestParser, AResumedParseStillRefusesAnOversizeHead) {
    P::Progress progress;
    std::string buffer;
    // 64 pieces of 1,024 bytes make 65,536, the most that may still wait. The single byte added
    // after the loop crosses the limit.
    for (int i = 0; i < 64; ++i) {
        buffer.append(1024, 'a');
        EXPECT_FALSE(P::parse(buffer, P::maxHeaderBytes, P::maxBodyBytes, progress));
    }
    buffer += 'a';
    EXPECT_THROW(P::parse(buffer, P::maxHeaderBytes, P::maxBodyBytes, progress), HTTPParseError);
}

TEST(HTTPResponse, SerialisesANotFoundErrorByteForByte) {
    // The length of 25 is 9 bytes for the key with its brace and colon, 15 for the quoted words
    // and 1 for the closing brace.
    EXPECT_EQ(HTTPResponse::error(404, "no such route").serialized(),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 25\r\n"
              "Connection: close\r\n\r\n{\"error\":\"no such route\"}");
}

TEST(HTTPResponse, DropsFramingHeadersAndFlattensLineBreaks) {
    // The serialiser writes its own Content-Length and Connection, so the caller's are dropped in
    // any letter case, as is Transfer-Encoding. CR and LF each become one space, hence two between
    // `a` and `b`, and a value cannot begin a header line of its own.
    const HTTPResponse response(200, {{"content-length", "99"}, {"Connection", "keep-alive"}, {"X-Evil", "a\r\nb"},
                                      {"Transfer-Encoding", "chunked"}},
                                HTTPBody::data(""));
    EXPECT_EQ(response.serialized(), "HTTP/1.1 200 OK\r\nX-Evil: a  b\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(HTTPResponse, ErrorWordsAreAJSONString) {
    const HTTPResponse response = HTTPResponse::error(400, HTTPParseError::malformed("bad request line").description());
    // The raw string needs the delimiter `x` because the text itself holds a parenthesis followed
    // by a quote, which would end a plain one.
    EXPECT_EQ(response.body.bytes, R"x({"error":"malformed(\"bad request line\")"})x");
    EXPECT_EQ(response.headers, (std::vector<HTTPResponse::Header>{{"Content-Type", "application/json"}}));
    const HTTPResponse json = HTTPResponse::json("{}", 201, {{"X-A", "1"}});
    EXPECT_EQ(json.headers, (std::vector<HTTPResponse::Header>{{"Content-Type", "application/json"}, {"X-A", "1"}}));
    EXPECT_EQ(json.status, 201);
}

TEST(HTTPResponse, ReasonPhrases) {
    // The last two rows are codes without a phrase of their own, which fall back to "Status".
    const std::vector<std::pair<std::int64_t, std::string>> table{
        {200, "OK"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {408, "Request Timeout"}, {413, "Content Too Large"},
        {431, "Request Header Fields Too Large"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {503, "Service Unavailable"}, {409, "Status"}, {418, "Status"}};
    for (const auto& [status, phrase] : table) EXPECT_EQ(HTTPResponse::reason(status), phrase) << status;
}

}  // namespace
}  // namespace quillmere
