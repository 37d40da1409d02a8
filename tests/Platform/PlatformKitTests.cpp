/*
 * Holds the platform helpers to exact results: time text, identifiers, log lines, a clock moved by
 * hand and UTF-8 handling. The time and identifier tests mix tables of chosen cases with sweeps
 * over bytes or calendar fields, and judge the parsers against values worked out separately, by
 * std::chrono or a small digit function. Accepted text is often formatted and parsed again, so
 * reader and writer are held to each other. The logger tests read back what a recording handler
 * kept. The scheduler tests run real threads, and must see a sleeper registered before they move
 * time or ask it to stop.
 */
#include "Platform/ISO8601.hpp"
#include "Platform/Logger.hpp"
#include "Platform/Scheduler.hpp"
#include "Platform/UUID.hpp"
#include "Platform/UnicodeText.hpp"

#include "tests/support/BoundedWaits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// Builds the expected time from calendar fields through std::chrono alone, so a mistake in the
// ISO8601 code can't hide in the expectation. Nothing is validated here: callers pass fields that
// form a real date and time.
Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
    using namespace std::chrono;
    return Date{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

TEST(ISO8601Test, FormatsUTCWithMilliseconds) {
    EXPECT_EQ(ISO8601::formatWithFractionalSeconds(utc(2026, 3, 1, 8, 15, 30, 250)), "2026-03-01T08:15:30.250Z");
    // This time lies 999 ms before the 1970 epoch, so its count is negative. Splitting it into
    // seconds and milliseconds must round down; rounding toward zero would land on
    // 1970-01-01T00:00:00 with a negative fraction.
    EXPECT_EQ(ISO8601::formatWithFractionalSeconds(utc(1969, 12, 31, 23, 59, 59, 1)), "1969-12-31T23:59:59.001Z");
    EXPECT_EQ(ISO8601::formatInternetDateTime(utc(2026, 3, 1, 8, 15, 30, 250)), "2026-03-01T08:15:30Z");
}

TEST(ISO8601Test, ParsesOnlyTheFractionalForm) {
    struct Case {
        const char* text;
        std::optional<Date> expected;
    };
    // The fraction is a decimal one, not a count of milliseconds: ".2" is 200 ms, and digits past
    // the third are dropped. An offset is taken away to reach UTC, so 09:15:30.250+01:00 is
    // 08:15:30.250Z. A fraction with no digits, a missing zone, hour 24, 30 February and trailing
    // text are all refused.
    const Case cases[] = {
        {"2026-03-01T08:15:30.250Z", utc(2026, 3, 1, 8, 15, 30, 250)},
        {"2026-03-01T08:15:30.2Z", utc(2026, 3, 1, 8, 15, 30, 200)},
        {"2026-03-01T08:15:30.123456Z", utc(2026, 3, 1, 8, 15, 30, 123)},
        {"2026-03-01T09:15:30.250+01:00", utc(2026, 3, 1, 8, 15, 30, 250)},
        {"2026-03-01T08:15:30Z", std::nullopt},
        {"2026-03-01T08:15:30.Z", std::nullopt},
        {"2026-03-01 08:15:30.250Z", std::nullopt},
        {"2026-02-30T08:15:30.250Z", std::nullopt},
        {"2026-03-01T24:00:00.000Z", std::nullopt},
        {"2026-03-01T08:15:30.250", std::nullopt},
        {"2026-03-01T08:15:30.250Zjunk", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        // An offset that carries the time out of the four-digit years: it
        // would be written in a form no reader accepts.
        {"0000-01-01T00:00:00.000+00:01", std::nullopt},
        {"9999-12-31T23:59:59.999-00:01", std::nullopt},
        {"0000-01-01T00:01:00.000+00:01", utc(0, 1, 1, 0, 0, 0, 0)},
        {"9999-12-31T23:58:59.999-00:01", utc(9999, 12, 31, 23, 59, 59, 999)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ISO8601::parseWithFractionalSeconds(c.text), c.expected) << c.text;
        // What is read is written back in a form that reads as the same time.
        if (c.expected) {
            EXPECT_EQ(ISO8601::parseWithFractionalSeconds(ISO8601::formatWithFractionalSeconds(*c.expected)), c.expected);
        }
    }
    // The two readers don't overlap: this one refuses a fraction, as the other refuses its
    // absence. The limit on years is applied after the offset, here too.
    EXPECT_EQ(ISO8601::parseInternetDateTime("0000-01-01T00:00:00+00:01"), std::nullopt);
    EXPECT_EQ(ISO8601::parseInternetDateTime("2026-03-01T08:15:30Z"), utc(2026, 3, 1, 8, 15, 30, 0));
    EXPECT_EQ(ISO8601::parseInternetDateTime("2026-03-01T08:15:30.250Z"), std::nullopt);
}

TEST(UUIDTest, RandomIsVersion4UpperCaseAndParsesBack) {
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    EXPECT_NE(a, b);
    const std::string text = a.uuidString();
    // The third group must begin with 4, the version, and the fourth with 8, 9, A or B, since the
    // variant fixes that byte's top two bits at 10.
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << text;
    EXPECT_EQ(UUID::parse(text), a);
}

TEST(UUIDTest, ParsesEitherCaseAndRefusesOtherShapes) {
    const auto lower = UUID::parse("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->uuidString(), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    // Hyphens are required and nothing may stand in for them; braces around an otherwise good
    // identifier are refused as well.
    for (const char* bad : {"", "0a1b2c3d4e5f6789abcdef0123456789", "0a1b2c3d-4e5f-6789-abcd-ef012345678g",
                            "0a1b2c3d-4e5f-6789-abcd_ef0123456789", "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"}) {
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    }
}

TEST(UUIDTest, EveryDigitPlaceRefusesTheBytesBesideTheHexadecimalRanges) {
    const std::string good = "0a1B2c3D-4e5F-6789-aBcD-eF0123456789";
    const auto parsed = UUID::parse(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->uuidString(), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
    for (std::size_t at = 0; at < good.size(); ++at) {
        const bool hyphen = at == 8 || at == 13 || at == 18 || at == 23;
        // Each neighbour of '0'-'9', 'A'-'F' and 'a'-'f', a hyphen where a
        // digit belongs, a digit where a hyphen belongs, and bytes above ASCII.
        for (const char bad : {'/', ':', '@', 'G', '`', 'g', '\0', '\x80', '\xff', hyphen ? '0' : '-'}) {
            // A fresh copy each time keeps the other 35 characters good, so a refusal can only
            // come from this byte. Being a std::string, the text keeps its full length even when
            // the byte is NUL.
            std::string text = good;
            text[at] = bad;
            EXPECT_FALSE(UUID::parse(text)) << "byte " << int(static_cast<unsigned char>(bad)) << " at " << at;
        }
    }
}

// Identifiers are read several digits at a time: every byte at every place
// must still be taken exactly when it is a digit of either case, with its value.
TEST(UUIDTest, EveryByteAtEveryPlaceIsTakenExactlyWhenItIsADigit) {
    const std::string good = "0a1B2c3D-4e5F-6789-aBcD-eF0123456789";
    // The plain reference for a digit's value, -1 for any other byte, kept apart from the parser
    // under test.
    const auto value = [](int c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t at = 0; at < good.size(); ++at) {
        const bool hyphen = at == 8 || at == 13 || at == 18 || at == 23;
        // The place of a digit among the 32, and so its byte and half.
        const std::size_t digit = at - (at > 8) - (at > 13) - (at > 18) - (at > 23);
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = good;
            text[at] = static_cast<char>(byte);
            const auto parsed = UUID::parse(text);
            // At a hyphen's place only '-' is taken, even digits being refused; at a digit's place
            // every byte without a value is refused. Neither leaves a digit to compare, so the
            // loop moves on.
            if (hyphen || value(byte) < 0) {
                EXPECT_EQ(parsed.has_value(), hyphen && byte == '-') << "byte " << byte << " at " << at;
                continue;
            }
            ASSERT_TRUE(parsed) << "byte " << byte << " at " << at;
            // Even digits are the high half of their byte and odd ones the low half. Place 9 is
            // digit 8, the high half of byte 4; place 35 is digit 31, the low half of byte 15.
            const int half = digit % 2 == 0 ? parsed->bytes[digit / 2] >> 4 : parsed->bytes[digit / 2] & 0x0f;
            EXPECT_EQ(half, value(byte)) << "byte " << byte << " at " << at;
            EXPECT_EQ(UUID::parse(parsed->uuidString()), parsed);
        }
    }
}

// The form our files hold ("Z", whole seconds) is read on a path of its own;
// it must agree with the general reading of the same time written "+00:00",
// and with the calendar, on every day of the years where the rules turn.
TEST(ISO8601Test, TheWholeSecondUTCFormAgreesWithTheGeneralReadingOnEveryDay) {
    // The years sit on and beside the leap rules: 4, 400 and 2000 have a 29 February, 100, 1900
    // and 2100 don't. Months 0 and 13 and days 0 and 32 step past both ends, so refusals are
    // covered too.
    for (const int y : {0, 1, 3, 4, 99, 100, 399, 400, 1899, 1900, 1969, 1970, 1999, 2000, 2023, 2024, 2100, 9999}) {
        for (int mo = 0; mo <= 13; ++mo) {
            for (int d = 0; d <= 32; ++d) {
                char text[32];
                // The time of day is derived from the date, which varies it without more loops.
                // Hours run from 0 to 24 and minutes and seconds from 0 to 60, each reaching one
                // past its limit. For 2024-02-29 this gives 03:43:42.
                std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, (y + d) % 25,
                              (mo * 7 + d) % 61, (y + mo + d) % 61);
                const std::string fast = text;
                const std::string general = fast.substr(0, 19) + "+00:00";
                const auto read = ISO8601::parseInternetDateTime(fast);
                EXPECT_EQ(read, ISO8601::parseInternetDateTime(general)) << fast;
                using namespace std::chrono;
                // Agreement between the two readings would not show a mistake they share, so the
                // calendar decides separately whether the text names a real time. A second of 60
                // counts as not real.
                const bool real = year_month_day{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}}
                                      .ok() &&
                                  (y + d) % 25 < 24 && (mo * 7 + d) % 61 < 60 && (y + mo + d) % 61 < 60;
                EXPECT_EQ(read.has_value(), real) << fast;
                if (read) {
                    EXPECT_EQ(*read, utc(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), (y + d) % 25,
                                         (mo * 7 + d) % 61, (y + mo + d) % 61, 0))
                        << fast;
                }
            }
        }
    }
    // Every byte at every place of a good time.
    const std::string good = "2024-02-29T23:59:58";
    // Only agreement is asked for here: a changed byte may still leave a good time, and then both
    // forms must read the same one.
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = good;
            text[at] = static_cast<char>(byte);
            EXPECT_EQ(ISO8601::parseInternetDateTime(text + "Z"), ISO8601::parseInternetDateTime(text + "+00:00"))
                << "byte " << byte << " at " << at;
        }
    }
    for (const char* odd : {"2026-12-16T23:51:5aZ", "2026-12-16T23:51:56Y", "2026/12/16T23:51:56Z",
                            "2026-12-16 23:51:56Z", "-026-12-16T23:51:56Z", "2026-12-16T23:51:56\0Z"}) {
        EXPECT_EQ(ISO8601::parseInternetDateTime(odd), std::nullopt) << odd;
    }
}

TEST(ISO8601Test, InternetDateTimeReadsZonesAndTheWholeFourDigitRange) {
    // The letters T and Z may be in either case, and an offset needs both hours and minutes, with
    // hours below 24. 10:45:30+02:30 reads as 08:15:30 UTC, while one minute added to the last
    // second of 9999 leaves the range and is refused.
    const std::pair<const char*, std::optional<Date>> cases[] = {
        {"2026-03-01T08:15:30z", utc(2026, 3, 1, 8, 15, 30, 0)},
        {"2026-03-01t08:15:30Z", utc(2026, 3, 1, 8, 15, 30, 0)},
        {"2026-03-01T08:15:30+00:00", utc(2026, 3, 1, 8, 15, 30, 0)},
        {"2026-03-01T08:15:30-00:00", utc(2026, 3, 1, 8, 15, 30, 0)},
        {"2026-03-01T10:45:30+02:30", utc(2026, 3, 1, 8, 15, 30, 0)},
        {"0000-01-01T00:00:00Z", utc(0, 1, 1, 0, 0, 0, 0)},
        {"9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59, 0)},
        {"9999-12-31T23:59:59-00:01", std::nullopt},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0, 0)},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-03-01T08:60:30Z", std::nullopt},
        {"2026-03-01T08:15:60Z", std::nullopt},
        {"2026-03-01T08:15:30+24:00", std::nullopt},
        {"2026-03-01T08:15:30+01", std::nullopt},
        {"2026-03-01T08:15:30", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ISO8601::parseInternetDateTime(text), expected) << text;
        if (expected) {
            EXPECT_EQ(ISO8601::parseInternetDateTime(ISO8601::formatInternetDateTime(*expected)), expected);
        }
    }
}

TEST(LoggerTest, LineHasTimeLevelLabelSortedMetadataSourceAndMessage) {
    auto recorder = std::make_shared<RecordingLogHandler>();
    Logger logger("velmora.app", LogLevel::info, recorder);
    logger.setMetadata("port", "47831");
    // Metadata given with the call joins what was set on the logger, and the line sorts it all by
    // key: "from" comes before "item" although passed after it, and "port" comes last.
    logger.info("Pushed 'dock'", {{"item", "dock"}, {"from", "A"}});
    logger.debug("dropped below the level");
    const auto lines = recorder->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} info velmora\.app : from=A item=dock port=47831 \[SyncCore\] Pushed 'dock')")))
        << lines[0];
}

TEST(LoggerTest, ControlCharactersCannotForgeLines) {
    auto recorder = std::make_shared<RecordingLogHandler>();
    Logger logger("velmora.app", LogLevel::info, recorder);
    // Both the message and the metadata values must be escaped. A raw newline would let the text
    // after it pass for an entry of its own, and a raw escape byte would reach a terminal as a
    // colour command.
    logger.warning("file 'a\nerror fake'\x1b[31m", {{"name", "x\ty"}});
    const std::string line = recorder->lines().at(0);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("file 'a\\nerror fake'\\x1b[31m"), std::string::npos) << line;
    EXPECT_NE(line.find("name=x\\ty"), std::string::npos) << line;
}

TEST(ManualSchedulerTest, SleepersWakeInDeadlineOrderAsTimeAdvances) {
    ManualScheduler scheduler;
    const Date start = scheduler.now();
    // Both sleeping threads append to the list while the test polls its size, so each access
    // before the joins takes this lock.
    std::mutex mutex;
    std::vector<std::pair<int, Date>> woke;
    std::jthread first([&] {
        scheduler.sleepFor(5s);
        std::lock_guard lock(mutex);
        woke.emplace_back(5, scheduler.now());
    });
    std::jthread second([&] {
        scheduler.sleepFor(2s);
        std::lock_guard lock(mutex);
        woke.emplace_back(2, scheduler.now());
    });
    const auto wokenCount = [&] {
        std::lock_guard lock(mutex);
        return woke.size();
    };
    // Both must be asleep before time moves, or a late one would count its delay from a later
    // start: the 5 s sleeper, starting after the first advance, would be due at 6 s.
    ASSERT_TRUE(scheduler.waitForSleepers(2));
    scheduler.advance(1s);
    EXPECT_EQ(scheduler.sleeperCount(), 2u);
    // A woken sleeper reads the time after it has returned, so time is moved
    // on only once it has: each reads the moment it was woken at.
    scheduler.advance(1s);
    ASSERT_TRUE(testkit::waitUntil([&] { return wokenCount() == 1; }));
    scheduler.advance(3s);
    ASSERT_TRUE(testkit::waitUntil([&] { return wokenCount() == 2; }));
    // The clock moves on with nobody asleep too: 1 + 1 + 3 + 6 makes the 11 s checked at the end.
    scheduler.advance(6s);
    first.join();
    second.join();
    ASSERT_EQ(woke.size(), 2u);
    EXPECT_EQ(woke[0], std::make_pair(2, start + 2s));
    EXPECT_EQ(woke[1], std::make_pair(5, start + 5s));
    EXPECT_EQ(scheduler.now(), start + 11s);
}

TEST(ManualSchedulerTest, StopRequestWakesASleeperAtOnce) {
    ManualScheduler scheduler;
    std::atomic<int> result{-1};
    // Time is never advanced here, so only the stop request can end the hour's sleep. sleepFor
    // then returns false, stored as 0, while the initial -1 would show that no result was written.
    std::jthread sleeper([&](std::stop_token stop) { result = scheduler.sleepFor(1h, stop) ? 1 : 0; });
    ASSERT_TRUE(scheduler.waitForSleepers(1));
    sleeper.request_stop();
    sleeper.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(scheduler.sleeperCount(), 0u);
}

TEST(UnicodeTextTest, CanonicalEquivalenceAndRepair) {
    // The same é written two ways: one code point, U+00E9, against a plain e followed by the
    // combining accent U+0301. Dropping the accent is a real difference.
    EXPECT_TRUE(UnicodeText::canonicallyEquivalent("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(UnicodeText::canonicallyEquivalent("cafe", "caf\xC3\xA9"));
    // 0xC3 opens a two-byte sequence that never finishes, so it is replaced by U+FFFD, the bytes
    // EF BF BD. The complete sequence below comes back unchanged.
    EXPECT_EQ(UnicodeText::repairUTF8("a\xC3"), "a\xEF\xBF\xBD");
    EXPECT_EQ(UnicodeText::repairUTF8("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace quillmere
