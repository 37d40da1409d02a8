// The job list and the activity log are read straight from their bytes when
// they are in the plain form our writer makes, and by the full JSON reader
// otherwise. Whatever the bytes, both ways must end in the same records, or
// both in "damaged".
#include "App/Core/Activity/ActivityLog.hpp"
#include "App/Core/Activity/ActivityStore.hpp"
#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/Core/Records/RecordScan.hpp"
#include "App/Core/Jobs/SyncJob.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
namespace {

using Path = RecordList::Path;
using testkit::TemporaryDirectory;
using testkit::writeFile;

// The fixed moment handed to the readers as the current time, so that results do not depend on the
// clock. The text is known to parse, which is why the optional is dereferenced at once.
const Date scanNow = *ISOCoders::decodeDate("2026-12-16T23:51:56Z");
// These constants are JSON text with their quotation marks, ready to be pasted in as member
// values.
const std::string scanJobID = "\"6E1F3C3A-0B7D-4A58-9B0A-2E4F1C6D8A01\"";
const std::string scanBatchID = "\"0D6A7E9C-55B1-4F0E-A3C2-9E8D7C6B5A40\"";
// The same instant as scanNow, written as a JSON string.
const std::string date = "\"2026-12-16T23:51:56Z\"";

// Bytes as they can be shown in a failure message.
std::string shown(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xC3 would be negative, and the shift below would
        // index before the start of the table. As an unsigned value it gives hex[12] and hex[3],
        // shown as \xc3.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xf];
        }
    }
    return out;
}

// Equal records, and the very same bits in every number: a path that read
// -0.0 where the other read 0.0 would pass a plain comparison.
bool identical(const std::optional<std::vector<SyncJob>>& a, const std::optional<std::vector<SyncJob>>& b) {
    // This settles that both are present or both absent and that the lists have equal length, so
    // the loop can use one index for both. It also lets y be dereferenced where only x is tested,
    // since a fraction missing on one side already makes the records unequal.
    if (a != b) return false;
    if (!a) return true;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const auto& x = (*a)[i].fraction;
        const auto& y = (*b)[i].fraction;
        // Comparing the raw 64 bits separates the two zeros, which differ in the sign bit alone.
        if (x && std::bit_cast<std::uint64_t>(*x) != std::bit_cast<std::uint64_t>(*y)) return false;
    }
    return true;
}

// Entries are built from an identifier, a date, a kind and a text, with no fraction to compare bit
// by bit. Sharing the name lets compareReadings work on either record type.
bool identical(const std::optional<std::vector<ActivityEntry>>& a,
               const std::optional<std::vector<ActivityEntry>>& b) {
    return a == b;
}

// Reads `text` every way and checks that they agree; gives what the full
// reader made of it and whether the direct scan read it alone.
struct Readings {
    bool read;
    bool direct;
};

template <class Decode>
Readings compareReadings(const std::string& text, Decode&& decode) {
    // The full reader's result is the yardstick for the two other readings. The launch path may
    // fall back to that reader, so it has to agree for any text, damaged or not.
    const auto full = decode(text, Path::documentOnly);
    const auto launch = decode(text, Path::direct);
    const auto directOnly = decode(text, Path::directOnly);
    EXPECT_TRUE(identical(launch, full)) << shown(text);
    // An empty result from directOnly means that the scan gave up, which says nothing about the
    // text, so there is nothing to compare. If it does yield records where the full reader found
    // damage, the comparison is between a value and nullopt and fails.
    if (directOnly) {
        EXPECT_TRUE(identical(directOnly, full)) << "direct scan read " << shown(text);
    }
    return {full.has_value(), directOnly.has_value()};
}

Readings compareJobs(const std::string& text) {
    // All three readings get the same scanNow, so nothing derived from the current time can make
    // them differ.
    return compareReadings(text, [](const std::string& t, Path path) { return SyncJob::decodeList(t, scanNow, path); });
}

Readings compareLines(const std::string& text) {
    return compareReadings(text, [](const std::string& t, Path path) { return ActivityStore::decode(t, path); });
}

// One record, its members in the order given (a map keeps byte order).
std::string object(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        // More than the opening brace means that a member is already there, so the comma comes
        // before each one but the first.
        if (out.size() > 1) out += ',';
        // Neither key nor value is escaped or checked. Values are raw JSON text, which lets
        // callers plant malformed numbers, broken UTF-8 or whole nested objects.
        out += '"' + key + "\":" + value;
    }
    return out + "}";
}

// The map hands its keys over in ascending byte order, the order the direct scan insists on. Tests
// that need another order or a repeated key have to build their text some other way.
std::string sorted(const std::map<std::string, std::string>& members) {
    return object(std::vector<std::pair<std::string, std::string>>(members.begin(), members.end()));
}

// A record of `members` with `more` set over them (an empty value removes a key).
std::string recordWith(std::map<std::string, std::string> members, const std::map<std::string, std::string>& more) {
    for (const auto& [key, value] : more) {
        // The empty value is free to mean removal because no JSON value is empty text; an empty
        // JSON string is still two quotation marks. So {"batch", ""} drops the key, while a quoted
        // empty string would keep it.
        if (value.empty()) {
            members.erase(key);
        } else {
            members[key] = value;
        }
    }
    return sorted(members);
}

// A job with the four required keys, and a line with its four.
std::string jobWith(const std::map<std::string, std::string>& more = {}) {
    // Built with no optional key, so a test adds just what it is about: {"state", "null"} gives a
    // job of five members, and {"title", "5"} replaces the title and leaves four.
    return recordWith({{"batch", scanBatchID}, {"id", scanJobID}, {"kind", "\"app\""}, {"title", "\"Pixelmator\""}}, more);
}

std::string lineWith(const std::map<std::string, std::string>& more = {}) {
    return recordWith({{"date", date}, {"id", scanJobID}, {"kind", "\"info\""}, {"text", "\"Compared with Studio\""}},
                      more);
}

// Records are joined without any whitespace, because a single space between them would already
// send the text to the full reader. No records give "[]".
std::string list(const std::vector<std::string>& records) {
    std::string out = "[";
    for (const auto& record : records) {
        if (out.size() > 1) out += ',';
        out += record;
    }
    return out + "]";
}

// A list of one job whose title is `value`, as JSON text.
std::string withTitle(const std::string& value) { return list({jobWith({{"title", value}})}); }

// What our own writer makes must stay on the direct path, or launch would
// pay for the full reader every time; and it must read back what was written.
TEST(RecordScan, WhatTheWriterMakesIsReadDirectlyAndComesBackTheSame) {
    std::vector<SyncJob> jobs;
    // Writes n into the last two hexadecimal digits, so 37 ends in 25, and identifiers stay
    // distinct for n below 256. The last digit comes from a lower-case table, so n = 10 ends in 0a
    // and mixes cases within one identifier.
    const auto id = [](int n) {
        std::string text = "6E1F3C3A-0B7D-4A58-9B0A-2E4F1C6D8A00";
        text[35] = "0123456789abcdef"[n % 16];
        text[34] = "0123456789ABCDEF"[n / 16 % 16];
        return *UUID::parse(text);
    };
    // Between them these hold the empty string, plain ASCII and UTF-8 sequences of two, three and
    // four bytes, none of which needs an escape in the plain form.
    const std::vector<std::string> texts{"", "Pixelmator", "Installed 3 of 4 — “Final Cut Pro” ✓",
                                         "emoji 😀 and a noncharacter \xEF\xBF\xBF", "naïve café",
                                         "sixteen bytes ..é spans a block boundary at byte sixteen é"};
    // The differing moduli combine the optional fields in many ways: n = 0 sets finished,
    // fraction, settingsURL and officialSource together, while n = 1 sets none of them. Kind and
    // state are cast from small integers, so the moduli 4 and 6 must not exceed the number of
    // enumerators.
    for (int n = 0; n < 64; ++n) {
        SyncJob job;
        job.id = id(n);
        // Four neighbours share a batch: jobs 4 to 7 all get id(1).
        job.batch = id(n / 4);
        job.kind = static_cast<SyncJob::Kind>(n % 4);
        job.state = static_cast<SyncJob::State>(n % 6);
        job.title = texts[static_cast<std::size_t>(n) % texts.size()];
        job.detail = texts[static_cast<std::size_t>(n / 2) % texts.size()];
        // One second less than a day per step, so both the day and the time of day change: n = 1
        // gives 2026-12-15T23:51:57Z.
        job.created = scanNow - std::chrono::seconds(n * 86'399);
        if (n % 3 == 0) job.finished = job.created + std::chrono::seconds(n);
        // Values such as 1.0 / 3.0 and 0.1 have no exact binary form, so the digits written must
        // lead back to the very same double. Even n walk through the table, n = 6 taking entry 3,
        // which is one third.
        const double fractions[] = {0.0, 1.0, 0.25, 1.0 / 3.0, 1e-7, 0.999999, 0.1, 0.5};
        if (n % 2 == 0) job.fraction = fractions[n / 2 % 8];
        if (n % 5 == 0) job.settingsURL = "x-apple.systempreferences:com.apple.preference.dock";
        if (n % 7 == 0) {
            // The address is present for odd n alone, so job 7 has one and job 14 has none. Both
            // forms of a source thus go through the writer.
            job.officialSource = SyncJob::OfficialSource{static_cast<SyncJob::OfficialSource::Kind>(n % 3),
                                                         "com.example.app" + std::to_string(n), texts[1],
                                                         n % 2 ? std::optional<std::string>("https://example.com/x")
                                                               : std::nullopt};
        }
        jobs.push_back(job);
    }
    JSONValue::Array array;
    for (const auto& job : jobs) array.push_back(job.toJSON());
    const std::string jobText = ISOCoders::encode(JSONValue(std::move(array)));
    const auto read = SyncJob::decodeList(jobText, scanNow, Path::directOnly);
    ASSERT_TRUE(read) << "the direct scan gave up on " << shown(jobText);
    EXPECT_EQ(*read, jobs);
    // The records are already known to match what was written; this adds that the full reader and
    // the launch path get the same from this text.
    EXPECT_TRUE(compareJobs(jobText).direct);

    std::vector<ActivityEntry> lines;
    for (int n = 0; n < 40; ++n) {
        // Steps of an hour and seven seconds change hours, minutes and seconds together: n = 1
        // gives 22:51:49.
        lines.push_back(ActivityEntry{id(n), scanNow - std::chrono::seconds(n * 3'607),
                                      static_cast<ActivityEntry::Kind>(n % 3),
                                      texts[static_cast<std::size_t>(n) % texts.size()]});
    }
    const std::string lineText = ActivityStore::encode(lines);
    const auto readLines = ActivityStore::decode(lineText, Path::directOnly);
    ASSERT_TRUE(readLines) << "the direct scan gave up on " << shown(lineText);
    EXPECT_EQ(*readLines, lines);

    for (const char* empty : {"[]"}) {
        // An empty list has to come back as a present but empty vector. A nullopt here would make
        // an empty file look damaged.
        EXPECT_EQ(SyncJob::decodeList(empty, scanNow, Path::directOnly), std::vector<SyncJob>{});
        EXPECT_EQ(ActivityStore::decode(empty, Path::directOnly), std::vector<ActivityEntry>{});
    }
}

// The two flags tell three outcomes apart. True and true is the plain form, true and false is
// sound text that needs the full reader, and false and false is damage. Direct without read cannot
// be expected of any case, since compareReadings demands that a direct result equal the full one.
struct HostileCase {
    const char* name;
    std::string text;
    bool read;    // the full reader makes records of it
    bool direct;  // the direct scan reads it alone
};

// Each case names what it holds; the direct scan may only read what it fully
// understands, and whatever it reads must be what the full reader reads.
TEST(RecordScan, HostileJobListsEndAsTheFullReaderSays) {
    // The keys stand in ascending order here as well, because the direct scan asks the same of a
    // nested source as of the job around it.
    const std::string source = R"({"bundleID":"com.example.px","kind":"appStore","name":"Pixelmator"})";
    // Many cases come in pairs that mark a limit. The integer 9007199254740993 is read directly,
    // but 19 digits go to the full reader; 1e-400 is read there too, while 1e400 is damage.
    // Whitespace, escapes, raw control bytes and unknown, repeated or unsorted keys are sound to
    // the full reader and make the direct scan give up. An unusable value under a known key
    // damages the whole list, except that storeApp is ignored when officialSource holds a source.
    const HostileCase cases[] = {
        {"empty list", "[]", true, true},
        {"nothing at all", "", false, false},
        {"only whitespace", " ", false, false},
        {"whitespace around", " [ " + jobWith() + " ] \n", true, false},
        {"whitespace inside", "[{\"batch\" : " + scanBatchID + ",\"id\":" + scanJobID + ",\"kind\":\"app\",\"title\":\"T\"}]",
         true, false},
        {"a byte-order mark", "\xEF\xBB\xBF" + list({jobWith()}), false, false},
        {"the fewest keys", list({jobWith()}), true, true},
        {"a record short of a required key", list({jobWith({{"batch", ""}})}), false, false},
        {"not a record", "[" + jobWith() + ",5]", false, false},
        {"an empty record", "[{}]", false, false},
        {"trailing comma", "[" + jobWith() + ",]", false, false},
        {"trailing bytes", list({jobWith()}) + "x", false, false},
        {"a second document", list({jobWith()}) + "[]", false, false},
        {"cut short", list({jobWith()}).substr(0, 40), false, false},
        {"not a list", jobWith(), false, false},
        {"nested lists", "[[" + jobWith() + "]]", false, false},
        {"deep nesting", std::string(300, '[') + std::string(300, ']'), false, false},
        // Strings.
        {"escaped quotation mark", withTitle(R"("A \"B\"")"), true, false},
        {"escaped solidus", withTitle(R"("a\/b")"), true, false},
        {"escaped letter in an identifier", list({jobWith({{"id", "\"6E1F3C3A-0B7D-4A58-9B0A-2E4F1C6D8A0\\u0031\""}})}),
         true, false},
        {"escaped key", "[{\"batch\":" + scanBatchID + ",\"id\":" + scanJobID + ",\"kind\":\"app\",\"t\\u0069tle\":\"T\"}]",
         true, false},
        {"raw control byte, which the reader takes", withTitle("\"a\x01z\""), true, false},
        {"raw tab", withTitle("\"a\tz\""), true, false},
        {"delete byte", withTitle("\"a\x7Fz\""), true, true},
        {"curly quotes", withTitle("\"“Final Cut Pro”\""), true, true},
        {"four-byte scalar", withTitle("\"\xF0\x9F\x98\x80\""), true, true},
        {"noncharacter", withTitle("\"\xEF\xBF\xBF\""), true, true},
        {"decomposed accent stays as written", withTitle("\"cafe\xCC\x81\""), true, true},
        {"overlong slash", withTitle("\"\xC0\xAF\""), false, false},
        {"surrogate in UTF-8", withTitle("\"\xED\xA0\x80\""), false, false},
        {"beyond U+10FFFF", withTitle("\"\xF4\x90\x80\x80\""), false, false},
        {"sequence cut by the quote", withTitle("\"\xE2\x80\""), false, false},
        {"lone continuation byte", withTitle("\"\x80\""), false, false},
        {"invalid lead byte", withTitle("\"\xFF\""), false, false},
        {"non-ASCII past sixteen bytes", withTitle("\"0123456789abcdefé0123456789abcdef\xC3\""),
         false, false},
        {"lone surrogate escape", withTitle(R"("\ud83d")"), false, false},
        {"unterminated string", "[{\"batch\":" + scanBatchID + ",\"id\":" + scanJobID + ",\"kind\":\"app\",\"title\":\"T",
         false, false},
        // Keys.
        {"unknown key", list({jobWith({{"zzz", "1"}})}), true, false},
        {"unknown key with a nested value", list({jobWith({{"extra", R"({"a":[1,{"b":null}]})"}})}), true, false},
        {"key out of order", "[{\"id\":" + scanJobID + ",\"batch\":" + scanBatchID + ",\"kind\":\"app\",\"title\":\"T\"}]", true,
         false},
        {"repeated key, the last wins", "[{\"batch\":" + scanBatchID + ",\"id\":" + scanJobID +
                                            ",\"kind\":\"app\",\"title\":\"A\",\"title\":\"B\"}]",
         true, false},
        {"key spelled in another case", list({jobWith({{"Title", "\"x\""}})}), true, false},
        {"key prefix of a known one", list({jobWith({{"titl", "\"x\""}})}), true, false},
        {"known key with a suffix", list({jobWith({{"titles", "\"x\""}})}), true, false},
        // Field rules.
        {"unknown kind", list({jobWith({{"kind", "\"App\""}})}), false, false},
        {"unknown state", list({jobWith({{"state", "\"paused\""}})}), false, false},
        {"null state reads as queued", list({jobWith({{"state", "null"}})}), true, true},
        {"null title", withTitle("null"), false, false},
        {"title a number", withTitle("5"), false, false},
        {"title true", withTitle("true"), false, false},
        {"detail an array", list({jobWith({{"detail", "[]"}})}), false, false},
        {"lower-case identifiers", list({jobWith({{"id", "\"6e1f3c3a-0b7d-4a58-9b0a-2e4f1c6d8a01\""}})}), true, true},
        {"identifier one digit short", list({jobWith({{"id", "\"6E1F3C3A-0B7D-4A58-9B0A-2E4F1C6D8A0\""}})}), false,
         false},
        {"created with a fraction of a second", list({jobWith({{"created", "\"2026-12-16T23:51:56.5Z\""}})}), false,
         false},
        {"created with an offset", list({jobWith({{"created", "\"2026-12-17T00:51:56+01:00\""}})}), true, true},
        {"created in lower case", list({jobWith({{"created", "\"2026-12-16t23:51:56z\""}})}), true, true},
        {"finished on a day that is not", list({jobWith({{"finished", "\"2023-02-29T00:00:00Z\""}})}), false, false},
        {"finished null", list({jobWith({{"finished", "null"}})}), true, true},
        // Numbers.
        {"fraction 1.0", list({jobWith({{"fraction", "1.0"}})}), true, true},
        {"fraction 0", list({jobWith({{"fraction", "0"}})}), true, true},
        {"fraction -0", list({jobWith({{"fraction", "-0"}})}), true, true},
        {"fraction -0.0", list({jobWith({{"fraction", "-0.0"}})}), true, true},
        {"fraction with an exponent", list({jobWith({{"fraction", "2.5E-1"}})}), true, true},
        {"fraction 1.5e-05", list({jobWith({{"fraction", "1.5e-05"}})}), true, true},
        {"fraction of many digits", list({jobWith({{"fraction", "0.33333333333333331483"}})}), true, true},
        {"fraction 0.1", list({jobWith({{"fraction", "0.1"}})}), true, true},
        {"integer of 19 digits", list({jobWith({{"fraction", "9223372036854775807"}})}), true, false},
        {"integer of 20 digits", list({jobWith({{"fraction", "12345678901234567890"}})}), true, false},
        {"integer past 2^53", list({jobWith({{"fraction", "9007199254740993"}})}), true, true},
        {"below the smallest double", list({jobWith({{"fraction", "1e-400"}})}), true, false},
        {"beyond the largest double", list({jobWith({{"fraction", "1e400"}})}), false, false},
        {"leading zero", list({jobWith({{"fraction", "01"}})}), false, false},
        {"point without digits", list({jobWith({{"fraction", "1."}})}), false, false},
        {"no integer part", list({jobWith({{"fraction", ".5"}})}), false, false},
        {"plus sign", list({jobWith({{"fraction", "+1"}})}), false, false},
        {"lone minus", list({jobWith({{"fraction", "-"}})}), false, false},
        {"exponent without digits", list({jobWith({{"fraction", "1e"}})}), false, false},
        {"fraction a string", list({jobWith({{"fraction", "\"0.5\""}})}), false, false},
        {"fraction null", list({jobWith({{"fraction", "null"}})}), true, true},
        // Sources.
        {"official source", list({jobWith({{"officialSource", source}})}), true, true},
        {"official source with url", list({jobWith({{"officialSource",
                                                     R"({"bundleID":"b","kind":"webSearch","name":"N","url":"https://search.example/search?q=N"})"}})}),
         true, true},
        {"official source null, legacy store app read", list({jobWith({{"officialSource", "null"}, {"storeApp", source}})}),
         true, true},
        {"legacy store app", list({jobWith({{"storeApp", R"({"bundleID":"com.example.px","name":"Pixelmator"})"}})}),
         true, true},
        {"store app ignored beside an official source", list({jobWith({{"officialSource", source}, {"storeApp", "5"}})}),
         true, true},
        {"store app a number alone", list({jobWith({{"storeApp", "5"}})}), false, false},
        {"store app without a name", list({jobWith({{"storeApp", R"({"bundleID":"b"})"}})}), false, false},
        {"source of unknown kind", list({jobWith({{"officialSource", R"({"bundleID":"b","kind":"shop","name":"N"})"}})}),
         false, false},
        {"source with an unknown key", list({jobWith({{"officialSource", R"({"bundleID":"b","kind":"appStore","name":"N","x":1})"}})}),
         true, false},
        {"source with a record inside", list({jobWith({{"officialSource", R"({"bundleID":"b","kind":"appStore","name":"N","url":{}})"}})}),
         false, false},
        {"source empty", list({jobWith({{"officialSource", "{}"}})}), false, false},
        {"source a list", list({jobWith({{"officialSource", "[]"}})}), false, false},
        {"source with keys out of order", list({jobWith({{"officialSource", R"({"name":"N","kind":"appStore","bundleID":"b"})"}})}),
         true, false},
        {"record where none belongs", list({jobWith({{"detail", R"({"a":"b"})"}})}), false, false},
        // One damaged record damages the list.
        {"a bad record after good ones", list({jobWith(), jobWith(), jobWith({{"kind", "\"x\""}})}), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Agreement between the readings is checked inside this call. The two flags are then
        // pinned separately, so a direct scan that gives up more often than it should fails here
        // even though its records would still come out right.
        const Readings readings = compareJobs(c.text);
        EXPECT_EQ(readings.read, c.read) << shown(c.text);
        EXPECT_EQ(readings.direct, c.direct) << shown(c.text);
    }
}

TEST(RecordScan, HostileActivityLogsEndAsTheFullReaderSays) {
    // Ignoring an unknown key does not extend to text that cannot be read: "extra" with a string
    // is skipped, but 1e999 under "zzz" damages the log, because the number is out of range before
    // anyone asks for its key. As with jobs, a newline inside a string, raw or escaped, is left to
    // the full reader.
    const HostileCase cases[] = {
        {"plain", list({lineWith(), lineWith({{"kind", "\"success\""}})}), true, true},
        {"curly quotes", list({lineWith({{"text", "\"Installed “Things 3”\""}})}), true, true},
        {"fractional seconds", list({lineWith({{"date", "\"2026-12-16T23:51:56.120Z\""}})}), false, false},
        {"text missing", list({lineWith({{"text", ""}})}), false, false},
        {"text null", list({lineWith({{"text", "null"}})}), false, false},
        {"kind warning", list({lineWith({{"kind", "\"warning\""}})}), false, false},
        {"date a number", list({lineWith({{"date", "1765775066"}})}), false, false},
        {"other keys are ignored", list({lineWith({{"extra", "\"x\""}})}), true, false},
        {"a number under another key", list({lineWith({{"zzz", "1e999"}})}), false, false},
        {"escaped newline", list({lineWith({{"text", R"("two\nlines")"}})}), true, false},
        {"raw newline", list({lineWith({{"text", "\"two\nlines\""}})}), true, false},
        {"a record inside", list({lineWith({{"text", R"({"a":"b"})"}})}), false, false},
        {"newline at the end", list({lineWith()}) + "\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Readings readings = compareLines(c.text);
        EXPECT_EQ(readings.read, c.read) << shown(c.text);
        EXPECT_EQ(readings.direct, c.direct) << shown(c.text);
    }
}

// Random lists of random records: every optional key present or absent or
// null, values valid and hostile, keys sorted, shuffled, repeated or unknown,
// whitespace, truncation, trailing bytes. Most are in the plain form or near
// it, so that the direct scan gets far before anything surprises it.
class ListMaker {
public:
    // The seed alone decides the whole series of lists, so a failing list turns up again at the
    // next run.
    explicit ListMaker(std::uint32_t seed) : random_(seed) {}

    std::string jobs() { return document([this] { return job(); }); }
    std::string lines() { return document([this] { return line(); }); }

private:
    // The argument must not be zero, which is why callers check for empty members first. A plain
    // remainder is used because the standard fixes the engine's output but not that of the
    // distribution classes, which may differ between libraries.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    // The draw lies between 0 and 99, so 0 never succeeds and 100 always does. Each call uses up
    // one number, so adding or moving a call changes all lists that follow from the same seed.
    bool chance(std::size_t percent) { return below(100) < percent; }

    template <std::size_t N>
    std::string pick(const std::string (&values)[N]) {
        return values[below(N)];
    }

    // Valid values mostly, then everything the reader may meet.
    std::string text() {
        static const std::string plain[] = {"\"\"", "\"Pixelmator\"", "\"Installed\"", "\"App 12\"",
                                            "\"Installed “Things 3” ✓\"", "\"😀\"", "\"naïve café — déjà vu\"",
                                            "\"0123456789abcdefé0123456789abcdefé\"", "\"\x7F\""};
        // Not all of these are damage: a raw tab is accepted by the full reader, an overlong slash
        // is not, and a bare 5 or null is sound JSON of the wrong type for a title. That way a
        // text value can lead to any of the three outcomes.
        static const std::string odd[] = {"\"A \\\"B\\\"\"", "\"a\\/b\"", "\"\\u00e9\"", "\"\\ud83d\\ude00\"",
                                          "\"\\ud83d\"", "\"a\x01z\"", "\"a\tz\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
                                          "\"\xF4\x90\x80\x80\"", "\"\xE2\x80\"", "\"\x80\"", "\"\xEF\xBF\xBF\"",
                                          "\"0123456789abcde\xC3\"", "null", "5", "true", "[]", "{}", "\"\\x\""};
        return chance(85) ? pick(plain) : pick(odd);
    }

    std::string uuid() {
        static const std::string good[] = {scanJobID, scanBatchID, "\"6e1f3c3a-0b7d-4a58-9b0a-2e4f1c6d8a01\"",
                                           "\"00000000-0000-0000-0000-000000000000\"",
                                           "\"FFFFFFFF-ffff-FFFF-ffff-FFFFFFFFFFFF\""};
        // Bad means outside the plain form, not always unreadable: the identifier whose last digit
        // is written as an escape is still accepted by the full reader.
        static const std::string bad[] = {"\"6E1F3C3A-0B7D-4A58-9B0A-2E4F1C6D8A0\"",
                                          "\"6E1F3C3A-0B7D-4A58-9B0A-2E4F1C6D8A0G\"",
                                          "\"6E1F3C3A_0B7D-4A58-9B0A-2E4F1C6D8A01\"",
                                          "\"6E1F3C3A-0B7D-4A58-9B0A-2E4F1C6D8A0\\u0031\"", "null", "7"};
        // At 92 percent, a job whose two identifiers are both present gets two good ones about 85
        // times in 100 (0.92 times 0.92), so most records are not spoiled here already.
        return chance(92) ? pick(good) : pick(bad);
    }

    std::string dateText() {
        // The offset form names the same instant as the first entry, 00:51:56 at one hour ahead
        // being 23:51:56 UTC the day before. The others probe a leap day, the first and last
        // four-digit years and lower-case letters.
        static const std::string good[] = {date, "\"2024-02-29T00:00:00Z\"", "\"0000-01-01T00:00:00Z\"",
                                           "\"9999-12-31T23:59:59Z\"", "\"2026-12-16t23:51:56z\"",
                                           "\"2026-12-17T00:51:56+01:00\""};
        // February 29 of 2023 has the right shape and fails only as a day, since 2023 is no leap
        // year, so a check of digits and separators alone would let it through.
        static const std::string bad[] = {"\"2026-12-16T23:51:56.5Z\"", "\"2023-02-29T00:00:00Z\"",
                                          "\"2026-13-01T00:00:00Z\"", "\"2026-12-16T24:00:00Z\"",
                                          "\"2026-12-16 23:51:56Z\"", "\"2026-12-16T23:51:56\"", "1765775066"};
        return chance(92) ? pick(good) : pick(bad);
    }

    std::string number() {
        // These are numbers the full reader can use, not ones the direct scan must take; 1e-400 is
        // left to the full reader. The value 9007199254740993 is 2^53 + 1, halfway between two
        // doubles, so both paths have to round it alike. The integers of 18, 19 and 20 digits lie
        // around the length at which the direct scan stops.
        static const std::string good[] = {"0", "1", "1.0", "0.25", "0.5", "0.1", "0.3333333333333333", "-0",
                                           "-0.0", "1.5e-05", "2E+1", "1e-400", "9007199254740993",
                                           "123456789012345678", "1234567890123456789", "12345678901234567890",
                                           "0.1234567890123456789", "0.12345678901234567", "9.999999999999999",
                                           "100000000000000000000000.0", "null"};
        static const std::string bad[] = {"1e400", "-1e400", "01", "1.", ".5", "-", "+1", "1e", "\"0.5\"", "true"};
        return chance(92) ? pick(good) : pick(bad);
    }

    // The parameter takes arrays of exactly four, so lists with three distinct values repeat one,
    // which then comes up twice as often. The remaining 6 percent may still be any text, plain or
    // odd.
    std::string raw(const std::string (&good)[4]) { return chance(94) ? pick(good) : text(); }

    std::string source(bool legacy) {
        static const std::string kinds[] = {"\"appStore\"", "\"developerSite\"", "\"webSearch\"", "\"appStore\""};
        std::map<std::string, std::string> members;
        if (chance(96)) members["bundleID"] = text();
        // The older storeApp form carries neither kind nor url. For it the test short-circuits and
        // no random number is drawn.
        if (!legacy && chance(96)) members["kind"] = raw(kinds);
        if (chance(96)) members["name"] = text();
        if (!legacy && chance(40)) members["url"] = text();
        if (chance(4)) members["x"] = text();
        // Going through record gives the nested object its own chance of shuffled or repeated keys
        // and stray whitespace.
        return record(members);
    }

    std::string job() {
        static const std::string kinds[] = {"\"app\"", "\"tools\"", "\"settings\"", "\"homebrew\""};
        static const std::string states[] = {"\"done\"", "\"queued\"", "\"waiting\"", "\"failed\""};
        std::map<std::string, std::string> members;
        // Each of the four required keys is left out 3 times in 100, so about 89 percent of jobs
        // have all of them (0.97 to the fourth power).
        if (chance(97)) members["batch"] = uuid();
        if (chance(70)) members["created"] = dateText();
        if (chance(70)) members["detail"] = text();
        if (chance(50)) members["finished"] = dateText();
        if (chance(50)) members["fraction"] = number();
        if (chance(97)) members["id"] = uuid();
        if (chance(97)) members["kind"] = raw(kinds);
        if (chance(20)) members["officialSource"] = chance(90) ? source(false) : text();
        if (chance(20)) members["settingsURL"] = text();
        if (chance(70)) members["state"] = raw(states);
        // Drawn independently of officialSource, so about 2 jobs in 100 hold both keys and
        // exercise the rule for which one counts.
        if (chance(10)) members["storeApp"] = chance(90) ? source(true) : text();
        if (chance(97)) members["title"] = text();
        // In byte order "zzz" comes after all other keys and "extra" falls between detail and
        // finished, so the unknown key meets the scan at its end or midway.
        if (chance(3)) members[chance(50) ? "zzz" : "extra"] = text();
        return record(members);
    }

    std::string line() {
        static const std::string kinds[] = {"\"info\"", "\"success\"", "\"failure\"", "\"info\""};
        std::map<std::string, std::string> members;
        if (chance(98)) members["date"] = dateText();
        if (chance(98)) members["id"] = uuid();
        if (chance(98)) members["kind"] = raw(kinds);
        if (chance(98)) members["text"] = text();
        if (chance(3)) members["other"] = text();
        return record(members);
    }

    // Whitespace, rarely, where JSON allows it (and once in a while a byte
    // that is no JSON whitespace).
    std::string space() {
        static const std::string spaces[] = {" ", "\n", "\t", "\r\n", "  ", "\f"};
        // Two percent is small because the places add up: a record of eight members has 2 inside
        // the braces, 16 around colons and 14 around commas. With 32 places, only about half of
        // such records stay free of whitespace.
        return chance(2) ? pick(spaces) : "";
    }

    std::string record(const std::map<std::string, std::string>& sortedMembers) {
        // A map can hold neither unsorted nor repeated keys, so the members move to a vector
        // before either is tried.
        std::vector<std::pair<std::string, std::string>> members(sortedMembers.begin(), sortedMembers.end());
        // Both draws may hit the same member, in which case the order stays as it was.
        if (!members.empty() && chance(3)) std::swap(members[below(members.size())], members[below(members.size())]);
        if (!members.empty() && chance(3)) {
            // Taken as a copy, because the insertion may move the elements. The added one makes
            // the position past the last member possible too. The repeat carries the same value as
            // the original, so which of two different values wins is left to the table of hostile
            // job lists.
            const auto repeated = members[below(members.size())];
            members.insert(members.begin() + static_cast<std::ptrdiff_t>(below(members.size() + 1)), repeated);
        }
        std::string out = "{" + space();
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out += space() + "," + space();
            out += '"' + members[i].first + '"' + space() + ":" + space() + members[i].second;
        }
        return out + space() + "}";
    }

    template <class Record>
    std::string document(Record&& record) {
        std::string out = space() + "[" + space();
        // Zero to four records, so the empty list comes up as well.
        const std::size_t count = below(5);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) out += space() + "," + space();
            out += record();
        }
        out += space() + "]" + space();
        // The new length runs from 0 to the full size: the cut may leave nothing, stop in the
        // middle of a UTF-8 sequence or remove nothing at all.
        if (chance(4)) out.resize(below(out.size() + 1));
        // This comes after the cut, so stray bytes can follow an incomplete list as well as a
        // complete one.
        if (chance(2)) out += pick(trailing);
        return out;
    }

    // The zero byte is built by count, since the literal "\0" would be taken as an empty string.
    static inline const std::string trailing[] = {"x", ",", "]", "{}", "\xEF\xBB\xBF", std::string(1, '\0')};
    std::mt19937 random_;
};

TEST(RecordScan, RandomJobListsEndTheSameBothWays) {
    ListMaker maker(20261216);
    // There is no expected outcome to compare with, so the returned flags are dropped; the checks
    // inside compareJobs are the test.
    for (int i = 0; i < 4000; ++i) compareJobs(maker.jobs());
}

TEST(RecordScan, RandomActivityLogsEndTheSameBothWays) {
    ListMaker maker(5000);
    for (int i = 0; i < 4000; ++i) compareLines(maker.lines());
}

// At launch, through the real files: what the full reader reads loads the
// same (interrupted jobs failed as ever), and what it refuses is set aside.
TEST(RecordScan, LaunchLoadsTheSameJobsFromFilesInEitherForm) {
    const std::string plain = list({jobWith({{"state", "\"running\""}}), jobWith({{"state", "\"done\""}})});
    const std::string spaced = "[\n  " + jobWith({{"state", "\"running\""}}) + ",\n  " +
                               jobWith({{"state", "\"done\""}, {"title", R"("Pixel\u006dator")"}}) + "\n]\n";
    // The second job's state is unknown, and that alone damages the list, the sound first job
    // included.
    const std::string damaged = list({jobWith({{"state", "\"running\""}}), jobWith({{"state", "\"gone\""}})});
    for (const std::string* text : {&plain, &spaced, &damaged}) {
        TemporaryDirectory support;
        writeFile(support / JobCenter::fileName, *text);
        // The file has to be in place before this line, since the center's jobs are examined right
        // after construction. The clock is injected to return the same moment that decodeList gets
        // below.
        const JobCenter center(support.path(), [] { return scanNow; });
        const auto expected = SyncJob::decodeList(*text, scanNow, Path::documentOnly);
        if (!expected) {
            // Damage must leave an empty center, not the one job that could have been read, and
            // the file must be gone from its usual name.
            EXPECT_TRUE(center.jobs().empty());
            EXPECT_FALSE(std::filesystem::exists(support / JobCenter::fileName)) << "set aside";
            continue;
        }
        // The checks below index both jobs, so a wrong count has to stop the test here.
        ASSERT_EQ(center.jobs().size(), 2u) << shown(*text);
        EXPECT_EQ(center.jobs()[0].state, SyncJob::State::failed);
        EXPECT_EQ(center.jobs()[0].detail, JobCenter::interruptedDetail);
        // Only the job that was already done is compared whole with the full reader's record; the
        // running one has its state and detail checked above.
        EXPECT_EQ(center.jobs()[1], (*expected)[1]);
        EXPECT_EQ(center.jobs()[1].title, "Pixelmator");
    }
}

// The longest key a shape may have (fifteen bytes) fills the scan's sixteen-
// byte look at a key together with its closing quotation mark: bytes that end
// right there, or anywhere short of a value, must give up without reading
// past their end (the bytes here are an exact-size buffer, so a sanitizer
// build sees any such read).
TEST(RecordScan, BytesEndingInsideTheLongestKeyGiveUpWithinThem) {
    static constexpr std::array<std::string_view, 1> keys{"abcdefghijklmno"};
    static constexpr auto patterns = RecordKeyPattern::of(keys);
    static constexpr RecordShape shape{keys, patterns, {}, keys.size()};
    // The text is 23 bytes long, so the loop tries 24 sizes, of which only the last is a complete
    // list.
    const std::string whole = R"([{"abcdefghijklmno":1}])";
    RecordSlots slots;
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        // A std::string would keep a terminating zero behind its bytes, and a read of one byte too
        // many would go unnoticed. At size 0 the data pointer may be null, paired with a length of
        // 0.
        const std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        // The scan is given a view of the bytes, so the vector is declared first and outlives it.
        RecordScan scan(std::string_view(bytes.data(), bytes.size()), shape);
        RecordScan::Step step = scan.next(slots);
        if (size == whole.size()) {
            ASSERT_EQ(step, RecordScan::Step::record);
            EXPECT_EQ(slots[0].number, 1);
            // The end is a step of its own: it is reported only by the call after the last record,
            // once the closing bracket has been seen.
            step = scan.next(slots);
            EXPECT_EQ(step, RecordScan::Step::end);
        } else {
            while (step == RecordScan::Step::record) step = scan.next(slots);
            // At 22 bytes just the closing bracket is missing, so a complete record may be
            // reported first. The loop passes over it, and giving up must still follow; a record
            // step alone does not prove that the list is sound.
            EXPECT_EQ(step, RecordScan::Step::giveUp);
        }
        // Holds for complete and cut texts alike: the position reported must not lie beyond the
        // bytes given.
        EXPECT_LE(scan.offset(), size);
    }
}

}  // namespace
}  // namespace quillmere
