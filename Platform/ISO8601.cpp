#include "Platform/ISO8601.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quillmere::ISO8601 {

namespace {

using namespace std::chrono;

std::string formatUTC(Date date, bool fraction) {
    const UTCFields f = utcFields(date);
    char buffer[40];
    if (fraction) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month, f.day, f.hour,
                      f.minute, f.second, f.millisecond);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", f.year, f.month, f.day, f.hour,
                      f.minute, f.second);
    }
    return buffer;
}

std::optional<Date> parse(std::string_view text, bool fractionRequired) {
    int y, mo, d, h, mi, s;
    if (!readDigits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !readDigits(text, 5, 2, mo) ||
        text[7] != '-' || !readDigits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') ||
        !readDigits(text, 11, 2, h) || text[13] != ':' || !readDigits(text, 14, 2, mi) || text[16] != ':' ||
        !readDigits(text, 17, 2, s)) {
        return std::nullopt;
    }
    std::size_t at = 19;
    milliseconds fraction{0};
    if (fractionRequired) {
        if (at >= text.size() || text[at] != '.') return std::nullopt;
        ++at;
        const std::size_t start = at;
        int ms = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (at - start < 3) ms = ms * 10 + (text[at] - '0');
            ++at;
        }
        const std::size_t n = at - start;
        if (n == 0) return std::nullopt;
        for (std::size_t i = n; i < 3; ++i) ms *= 10;
        fraction = milliseconds{ms};
    }
    if (at >= text.size()) return std::nullopt;
    minutes offset{0};
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        const int sign = text[at] == '-' ? -1 : 1;
        int oh, om;
        if (!readDigits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !readDigits(text, at + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = minutes{sign * (oh * 60 + om)};
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    const std::optional<Date> date = dateFromUTCFields({y, mo, d, h, mi, s, static_cast<int>(fraction.count())});
    if (!date) return std::nullopt;
    // Four digits already bound a time given in UTC; only an offset can carry
    // it across the first or last year that form can show, and such a time
    // would be written in a form no reader accepts.
    if (offset == minutes{0}) return date;
    const Date utc = *date - offset;
    const int utcYear = utcFields(utc).year;
    if (utcYear < 0 || utcYear > 9999) return std::nullopt;
    return utc;
}

// The six numbers of "YYYY-MM-DDTHH:MM:SS" at `t` (the "T" in either case),
// or false when a digit or a separator is not there.
bool wholeSecondFields(const char* t, unsigned& y, unsigned& mo, unsigned& d, unsigned& h, unsigned& mi,
                       unsigned& sec) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes at a time, the first in the lowest byte.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = ones * 0x80;
    std::uint64_t a, b;
    std::uint32_t c32;
    std::memcpy(&a, t, 8);       // YYYY-MM-
    std::memcpy(&b, t + 8, 8);   // DDTHH:MM
    std::memcpy(&c32, t + 16, 4);  // :SS and one more
    const std::uint64_t c = c32;
    if ((a & 0xFF0000FF00000000ULL) != (std::uint64_t{'-'} << 56 | std::uint64_t{'-'} << 32) ||
        ((b | std::uint64_t{0x20} << 16) & 0x0000FF0000FF0000ULL) != (std::uint64_t{':'} << 40 | std::uint64_t{'t'} << 16) ||
        (c & 0xFF) != ':') {
        return false;
    }
    // In the lanes that hold digits: anything but a digit sets a high bit of
    // `invalid` (the sums carry only where a high bit is set already). Each
    // byte of the result is then ten times its digit plus the next one.
    std::uint64_t invalid = 0;
    const auto pairs = [&invalid](std::uint64_t word, std::uint64_t lanes) {
        const std::uint64_t w = (word & lanes) | (ones * '0' & ~lanes);
        invalid |= (w | (w + ones * 0x46) | ~((w | highs) - ones * '0')) & highs;
        const std::uint64_t v = w - ones * '0';
        return v * 10 + (v >> 8);
    };
    const std::uint64_t pa = pairs(a, 0x00FFFF00FFFFFFFFULL);
    const std::uint64_t pb = pairs(b, 0xFFFF00FFFF00FFFFULL);
    const std::uint64_t pc = pairs(c, 0x0000000000FFFF00ULL);
    if (invalid) return false;
    const auto byte = [](std::uint64_t word, unsigned at) { return static_cast<unsigned>(word >> (8 * at)) & 0xFF; };
    y = byte(pa, 0) * 100 + byte(pa, 2);
    mo = byte(pa, 5);
    d = byte(pb, 0);
    h = byte(pb, 3);
    mi = byte(pb, 6);
    sec = byte(pc, 1);
    return true;
#else
    if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':') return false;
    bool bad = false;
    const auto number = [t, &bad](std::size_t at, std::size_t count) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            const auto digit = static_cast<unsigned>(static_cast<unsigned char>(t[i])) - '0';
            bad |= digit > 9;
            value = value * 10 + digit;
        }
        return value;
    };
    y = number(0, 4);
    mo = number(5, 2);
    d = number(8, 2);
    h = number(11, 2);
    mi = number(14, 2);
    sec = number(17, 2);
    return !bad;
#endif
}

}  // namespace

std::string formatWithFractionalSeconds(Date date) { return formatUTC(date, true); }
std::optional<Date> parseWithFractionalSeconds(std::string_view text) { return parse(text, true); }
std::string formatInternetDateTime(Date date) { return formatUTC(date, false); }
std::optional<Date> parseInternetDateTime(std::string_view text) {
    // The form written above, which the app's records hold by the hundred,
    // read with one check for all its digits.
    if (text.size() == 20 && (text[19] == 'Z' || text[19] == 'z')) {
        unsigned y, mo, d, h, mi, sec;
        if (!wholeSecondFields(text.data(), y, mo, d, h, mi, sec)) return std::nullopt;
        if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 59) return std::nullopt;
        static constexpr unsigned monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
        if (d > monthDays[mo - 1] + (mo == 2 && leap)) return std::nullopt;
        // Days since 1970-01-01 in the proleptic Gregorian calendar, counted
        // in 400-year eras from 0000-03-01 as the calendar types count them;
        // one era more keeps every number here above zero.
        const unsigned yearFromMarch = y + 400 - (mo <= 2);
        const unsigned era = yearFromMarch / 400;
        const unsigned yearOfEra = yearFromMarch % 400;
        const unsigned dayOfYear = (153 * (mo > 2 ? mo - 3 : mo + 9) + 2) / 5 + d - 1;
        const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        const std::int64_t daysSinceEpoch = (std::int64_t{era} - 1) * 146097 + dayOfEra - 719468;
        return Date{seconds{daysSinceEpoch * 86400 + h * 3600 + mi * 60 + sec}};
    }
    return parse(text, false);
}

UTCFields utcFields(Date date) {
    const auto midnight = floor<days>(date);
    const year_month_day ymd{midnight};
    const hh_mm_ss hms{date - midnight};
    return UTCFields{.year = static_cast<int>(ymd.year()),
                     .month = static_cast<int>(static_cast<unsigned>(ymd.month())),
                     .day = static_cast<int>(static_cast<unsigned>(ymd.day())),
                     .hour = static_cast<int>(hms.hours().count()),
                     .minute = static_cast<int>(hms.minutes().count()),
                     .second = static_cast<int>(hms.seconds().count()),
                     .millisecond = static_cast<int>(hms.subseconds().count())};
}

std::optional<Date> dateFromUTCFields(const UTCFields& f) {
    if (f.month < 1 || f.day < 1 || f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 ||
        f.second > 59) {
        return std::nullopt;
    }
    const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
    if (!ymd.ok()) return std::nullopt;
    return Date{sys_days{ymd}} + hours{f.hour} + minutes{f.minute} + seconds{f.second} + milliseconds{f.millisecond};
}

bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

}  // namespace quillmere::ISO8601
