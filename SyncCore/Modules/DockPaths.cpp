/*
 * Turns file URLs into plain paths and back, and shortens paths in the home folder to "~" forms.
 * Every function works on its arguments alone, so there is no shared state and no required order
 * of calls. Encoding and decoding form a pair: what fileURLString escapes, path restores, so an
 * absolute UTF-8 path without NUL or extra trailing slashes survives the round trip. The disk is
 * not consulted, so a result does not show that a file exists.
 */
#include "SyncCore/Modules/DockPaths.hpp"

#include "Platform/UnicodeText.hpp"

namespace quillmere::DockPaths {

namespace {

// Plain range tests accept ASCII only; unlike std::isalpha they ignore the locale and take
// negative char values.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The -1 marks a character that is no hex digit; path checks for it before combining two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters a file URL's path keeps as they are; everything else is escaped.
bool isPathAllowed(unsigned char c) {
    if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c))) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string normalisedHome(std::string_view home) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    return std::string(home);
}

std::string collapse(std::string_view path, std::string_view home) {
    const std::string h = normalisedHome(home);
    if (path == h) return "~";
    if (h == "/") return std::string(path);
    // The "/" after the home part is what keeps siblings out: with home "/Users/me",
    // "/Users/me/Docs" becomes "~/Docs" but "/Users/me2" stays whole.
    if (path.size() > h.size() && path.substr(0, h.size()) == h && path[h.size()] == '/') {
        return "~" + std::string(path.substr(h.size()));
    }
    return std::string(path);
}

std::optional<std::string> path(std::string_view text) {
    // Scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
    const auto colon = text.find(':');
    // The position test comes before text[0] is read, so empty text returns here without being
    // indexed.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    if (!equalsIgnoringASCIICase(text.substr(0, colon), "file")) return std::nullopt;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::nullopt;  // no URL holds control characters
    }

    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // The query and fragment are cut before decoding, so an escaped "%3F" or "%23" stays part of
    // the name.
    const auto pathEnd = rest.find_first_of("?#");
    const std::string_view encoded = rest.substr(0, pathEnd);

    std::string decoded;
    decoded.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded.push_back(encoded[i]);
            continue;
        }
        // Both hex digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 rejects it,
        // while "%41" passes and gives 4 * 16 + 1 = 65, "A".
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int hi = hexValue(encoded[i + 1]);
        const int lo = hexValue(encoded[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // A path is text without NUL; escapes that decode to anything else name no file.
    if (decoded.find('\0') != std::string::npos || UnicodeText::repairUTF8(decoded) != decoded) {
        return std::nullopt;
    }
    while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    if (decoded.empty()) return std::nullopt;
    return decoded;
}

std::string fileURLString(std::string_view absolutePath, bool isDirectory) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : absolutePath) {
        const auto u = static_cast<unsigned char>(c);
        if (isPathAllowed(u)) {
            out.push_back(c);
        } else {
            // Works byte by byte, so a space (0x20) becomes "%20" and a two-byte UTF-8 character
            // becomes two escapes. "%", "?" and "#" are escaped too, which path relies on to read
            // the name back whole.
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 0x0F]);
        }
    }
    if (isDirectory && out.back() != '/') out.push_back('/');
    return out;
}

bool hasParentComponent(std::string_view path) {
    while (true) {
        const auto slash = path.find('/');
        // Compares whole components, so "a/../b" matches but "a..b" and "..." do not. With no
        // slash left, substr takes the rest, which covers a final "..".
        if (path.substr(0, slash) == "..") return true;
        if (slash == std::string_view::npos) return false;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace quillmere::DockPaths
