/*
 * Reads a request in two stages: the head is found, checked and kept in the caller's Progress,
 * then the body is awaited by its declared length. Until both are in, parse returns nothing and
 * the caller calls again with the longer buffer. Refusals leave as exceptions, before any head is
 * stored. The small helpers split, decode and read numbers, and report failure by their result
 * instead of throwing.
 */
#include "SyncCore/Peer/HTTPRequestParser.hpp"

#include "Platform/UnicodeText.hpp"
#include "Platform/UnicodeScalars.hpp"
#include "SyncCore/Peer/HTTPParseError.hpp"

#include <limits>
#include <vector>

namespace quillmere::HTTPRequestParser {

namespace {

// Gives -1 for a character that isn't a hex digit, which formDecoded tests for.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> formDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // An escape needs the percent sign and two more characters, so "%4" at the end fails.
            if (text.size() - i < 3) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            // Together with the loop's own step this passes all three characters.
            i += 2;
        } else {
            out += c;
        }
    }
    // Checked on the whole result because one character can come from several escapes, as "%C3%A9"
    // does.
    if (!UnicodeScalars::isValidUTF8(out)) return std::nullopt;
    return out;
}

// Keeps empty pieces and returns at least one piece even for empty text, so callers may use
// front() unchecked.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// Digits with at most one leading sign, within the signed 64-bit range.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The negative range reaches one further than the positive one.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so magnitude can't pass the limit. For a positive number
        // ending in 8, (9223372036854775807 - 8) / 10 is 922337203685477579; a magnitude of
        // 922337203685477580 is therefore refused, while a final 7 still fits.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // A magnitude of 2^63 has no positive signed form, so one is taken off before the conversion
    // and again after the negation. Zero is handled apart because taking one off would wrap.
    if (negative) return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
    return static_cast<std::int64_t>(magnitude);
}

// True for empty text, so parse tests for an empty method separately.
bool isUpperASCIIWord(std::string_view text) {
    for (char c : text) {
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

}  // namespace

std::pair<std::string, std::map<std::string, std::string>> splitTarget(std::string_view target) {
    const std::size_t mark = target.find('?');
    if (mark == std::string_view::npos) return {std::string(target), {}};
    std::map<std::string, std::string> query;
    // Splitting comes before decoding, so an escaped "&" or "=" stays part of its key or value.
    for (std::string_view piece : split(target.substr(mark + 1), "&")) {
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        // Without an equals sign the count is npos and the whole piece becomes the key.
        const std::string_view rawKey = piece.substr(0, equals);
        const std::string_view rawValue = equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
        std::optional<std::string> key = formDecoded(rawKey);
        if (!key) continue;
        // A repeated key keeps its last value: "a=1&a=2&b" gives a as "2" and b as "".
        query[std::move(*key)] = formDecoded(rawValue).value_or("");
    }
    return {std::string(target.substr(0, mark)), std::move(query)};
}

std::optional<Parsed> parse(std::string_view buffer, std::size_t maxHeaderBytes, std::size_t maxBodyBytes) {
    // A fresh Progress makes this call search from the start and read the head anew.
    Progress progress;
    return parse(buffer, maxHeaderBytes, maxBodyBytes, progress);
}

std::optional<Parsed> parse(std::string_view buffer, std::size_t maxHeaderBytes, std::size_t maxBodyBytes,
                            Progress& progress) {
    if (!progress.head_) {
        // A terminator ending past the head limit is refused whether or not it
        // is there, so the search never looks further than the limit.
        const std::size_t searchable = std::min(buffer.size(), maxHeaderBytes);
        // The last three bytes searched may be the beginning of a terminator completed by new
        // bytes, so the search steps back over them: after 100 bytes it resumes at 97.
        const std::size_t from = progress.searched_ >= 3 ? progress.searched_ - 3 : 0;
        const std::size_t found = buffer.substr(0, searchable).find(headTerminator, from);
        if (found == std::string_view::npos) {
            // A buffer of exactly the limit still waits; one more byte without a terminator inside
            // the limit is refused.
            if (buffer.size() > maxHeaderBytes) throw HTTPParseError::headersTooLarge();
            progress.searched_ = searchable;
            return std::nullopt;
        }
        const std::string_view head = buffer.substr(0, found);
        if (!UnicodeScalars::isValidUTF8(head)) throw HTTPParseError::malformed("head is not UTF-8");

        const std::vector<std::string_view> lines = split(head, "\r\n");
        const std::vector<std::string_view> parts = split(lines.front(), " ");
        // Exactly two single spaces are required; a doubled space makes an empty fourth part and
        // fails here.
        if (parts.size() != 3 || parts[0].empty() || !parts[2].starts_with("HTTP/1.")) {
            throw HTTPParseError::malformed("bad request line");
        }
        if (!isUpperASCIIWord(parts[0])) throw HTTPParseError::malformed("bad method");
        if (!parts[1].starts_with('/')) throw HTTPParseError::malformed("target must be origin-form");

        Progress::Head parsed;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::string_view line = lines[i];
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) throw HTTPParseError::malformed("header without colon");
            std::string name = UnicodeText::lowercased(line.substr(0, colon));
            // Refuses a blank before the colon, and a continuation line that begins with one and
            // contains a colon.
            if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
                throw HTTPParseError::malformed("bad header name");
            }
            const std::string_view value = UnicodeScalars::trimSpaces(line.substr(colon + 1));
            // An existing entry is left alone and the new value joined to it. Two Content-Length
            // headers of 5 thus become "5, 5", which the number check below refuses.
            auto [entry, inserted] = parsed.headers.try_emplace(std::move(name), value);
            if (!inserted) {
                entry->second += ", ";
                entry->second += value;
            }
        }
        if (const auto encoding = parsed.headers.find("transfer-encoding"); encoding != parsed.headers.end()) {
            if (UnicodeText::lowercased(encoding->second) != "identity") {
                throw HTTPParseError::unsupportedTransferEncoding();
            }
        }
        std::int64_t length = 0;
        if (const auto declared = parsed.headers.find("content-length"); declared != parsed.headers.end()) {
            const std::optional<std::int64_t> value = decimalInteger(declared->second);
            if (!value || *value < 0) throw HTTPParseError::malformed("bad Content-Length");
            length = *value;
        }
        // The length is known not to be negative here, so the conversion keeps its value. Testing
        // the declared length refuses an oversized body before waiting for it.
        if (static_cast<std::uint64_t>(length) > maxBodyBytes) throw HTTPParseError::bodyTooLarge();

        parsed.method = std::string(parts[0]);
        auto [path, query] = splitTarget(parts[1]);
        parsed.path = std::move(path);
        parsed.query = std::move(query);
        parsed.bodyStart = found + headTerminator.size();
        parsed.bodyLength = static_cast<std::size_t>(length);
        // Stored only once every check has passed, so a refused head isn't remembered and the same
        // buffer is refused again.
        progress.head_ = std::move(parsed);
    }

    const Progress::Head& head = *progress.head_;
    // The buffer must still hold the bytes that contained the head; if it had shrunk, this
    // subtraction could wrap.
    if (buffer.size() - head.bodyStart < head.bodyLength) return std::nullopt;
    Parsed result;
    // The head is copied, not moved, so the Progress keeps it intact for another call.
    result.request.method = head.method;
    result.request.path = head.path;
    result.request.query = head.query;
    result.request.headers = head.headers;
    result.request.body = std::string(buffer.substr(head.bodyStart, head.bodyLength));
    result.consumed = head.bodyStart + head.bodyLength;
    return result;
}

}  // namespace quillmere::HTTPRequestParser
