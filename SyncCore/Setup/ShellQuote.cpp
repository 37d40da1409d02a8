/*
 * Makes text safe as one shell argument: it's becomes 'it'\''s', and empty text becomes '', still
 * a word.
 */
#include "SyncCore/Setup/ShellQuote.hpp"

namespace quillmere {

std::string shellQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

}  // namespace quillmere
