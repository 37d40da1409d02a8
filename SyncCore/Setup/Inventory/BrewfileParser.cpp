#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"

#include "Platform/UnicodePattern.hpp"
#include "Platform/UnicodeText.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quillmere::BrewfileParser {

namespace {

// A safe line, as a grammar: a known keyword, spaces, a quoted string, then
// comma-separated quoted strings or "key: value" options from a short list.
// Gaps are spaces only; double-quoted strings may hold no "#" (Ruby would
// interpolate "#{...}"), no quoted string a backslash or a control character.
constexpr const char* safeLinePattern =
    R"RE(^(?:tap|brew|cask|mas|vscode|whalebrew|go|cargo|uv|flatpak) +(?:"[^"\\#\p{Cc}]*"|'[^'\\\p{Cc}]*')(?: *, *(?:(?:"[^"\\#\p{Cc}]*"|'[^'\\\p{Cc}]*')|(?:id|restart_service|start_service|link|args|conflicts_with|greedy) *: *(?:(?:"[^"\\#\p{Cc}]*"|'[^'\\\p{Cc}]*')|[0-9]+|:[a-z_]+|true|false|\[ *(?:(?:"[^"\\#\p{Cc}]*"|'[^'\\\p{Cc}]*')(?: *, *(?:"[^"\\#\p{Cc}]*"|'[^'\\\p{Cc}]*'))*)? *\])))*$)RE";

const UnicodePattern& safeLine() {
    static const UnicodePattern pattern = [] {
        try {
            return UnicodePattern(safeLinePattern);
        } catch (const std::invalid_argument& failure) {
            std::fprintf(stderr, "Brewfile safety expression does not compile: %s\n", failure.what());
            std::abort();
        }
    }();
    return pattern;
}

// One code point of well-formed UTF-8 text at `at`, advancing `at`.
std::int32_t next(std::string_view text, std::size_t& at) { return UnicodeText::nextCodePoint(text, at); }

bool isSpace(std::int32_t c) { return c == '\t' || UnicodeText::isSpaceSeparator(c); }

bool isKeywordCharacter(std::int32_t c) { return c == '_' || UnicodeText::isAlphabeticOrNumeric(c); }

std::string_view trimSpaces(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t after = begin;
        if (!isSpace(next(text, after))) break;
        begin = after;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        if (!isSpace(next(text, at))) end = at;
    }
    return text.substr(begin, end - begin);
}

void parseWellFormed(std::string_view text, std::vector<BrewfileEntry>& out) {
    std::size_t lineStart = 0;
    std::size_t at = 0;
    const auto takeLine = [&](std::size_t lineEnd) {
        const std::string_view line = trimSpaces(stripComment(text.substr(lineStart, lineEnd - lineStart)));
        if (line.empty()) return;
        if (auto parsed = entry(line)) out.push_back(std::move(*parsed));
    };
    while (at < text.size()) {
        const std::size_t here = at;
        const std::int32_t c = next(text, at);
        if (!UnicodeText::isLineBreak(c)) continue;
        takeLine(here);
        if (c == 0x0D && at < text.size() && text[at] == '\n') ++at;
        lineStart = at;
    }
    takeLine(text.size());
}

bool holdsLineBreak(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (UnicodeText::isLineBreak(next(text, at))) return true;
    }
    return false;
}

}  // namespace

std::string_view stripComment(std::string_view line) {
    char quote = 0;
    bool escaped = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];  // the marks are ASCII; UTF-8 never hides them inside a sequence
        if (quote != 0) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            return line.substr(0, i);
        }
    }
    return line;
}

std::optional<std::string> firstQuotedArgument(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '(')) ++i;
    if (i >= rest.size() || (rest[i] != '"' && rest[i] != '\'')) return std::nullopt;
    const char quote = rest[i++];
    std::string argument;
    while (i < rest.size()) {
        const char c = rest[i++];
        if (c == quote) return argument;
        if (c == '\\') {
            if (i >= rest.size()) return std::nullopt;
            // The escaped character is taken whole, whatever its length.
            std::size_t end = i;
            next(rest, end);
            argument.append(rest.substr(i, end - i));
            i = end;
            continue;
        }
        argument += c;
    }
    return std::nullopt;
}

std::optional<BrewfileEntry> entry(std::string_view trimmedLine) {
    std::size_t keywordEnd = 0;
    for (std::size_t at = 0; at < trimmedLine.size();) {
        if (!isKeywordCharacter(next(trimmedLine, at))) break;
        keywordEnd = at;
    }
    if (keywordEnd == 0) return std::nullopt;
    const std::string_view keyword = trimmedLine.substr(0, keywordEnd);
    std::optional<std::string> argument = firstQuotedArgument(trimmedLine.substr(keywordEnd));
    if (!argument) return std::nullopt;
    const auto kind = brewfileKindFromRaw(keyword);
    if (kind && *kind != BrewfileEntry::Kind::other) {
        return BrewfileEntry(*kind, std::move(*argument), std::string(trimmedLine));
    }
    std::string name(keyword);
    name += ' ';
    name += *argument;
    return BrewfileEntry(BrewfileEntry::Kind::other, std::move(name), std::string(trimmedLine));
}

std::vector<BrewfileEntry> parse(std::string_view text) {
    std::vector<BrewfileEntry> entries;
    if (UnicodeText::isASCII(text)) {
        parseWellFormed(text, entries);
    } else {
        // Bytes that are no UTF-8 read as U+FFFD, the way the text would hold them.
        const std::string repaired = UnicodeText::repairUTF8(text);
        parseWellFormed(repaired, entries);
    }
    return entries;
}

std::string render(const std::vector<BrewfileEntry>& entries) {
    std::string text;
    for (const bool taps : {true, false}) {
        for (const BrewfileEntry& e : entries) {
            if ((e.kind == BrewfileEntry::Kind::tap) != taps) continue;
            // A line with a break in it would become several directives, none
            // of them the entry; no Brewfile line holds one, so it can only be
            // a forged entry from elsewhere, and it is left out.
            if (holdsLineBreak(e.line)) continue;
            text += e.line;
            text += '\n';
        }
    }
    return text;
}

bool isSafe(const BrewfileEntry& candidate) {
    const std::string& line = candidate.line;
    // Bytes that are no UTF-8 would be read as something else by the converter.
    if (UnicodeText::repairUTF8(line) != line) return false;
    if (!safeLine().matchesWhole(line)) return false;
    const std::vector<BrewfileEntry> again = parse(line);
    return again.size() == 1 && again.front() == candidate;
}

}  // namespace quillmere::BrewfileParser
