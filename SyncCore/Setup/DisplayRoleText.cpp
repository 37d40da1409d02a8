/*
 * Turns a display role into words, bare for a label or, for the two plain roles, with an article
 * for use in a sentence.
 */
#include "SyncCore/Setup/DisplayRoleText.hpp"

namespace quillmere::DisplayScaling {

std::string displayName(std::string_view role) {
    if (role == "builtin") return "built-in display";
    if (role == "external") return "external display";
    // Keeps the last non-empty piece between dashes, so "external-2" and "external-2-" both give
    // "external display 2". A role made only of dashes has no such piece and is appended whole.
    std::string_view last;
    std::size_t start = 0;
    while (start <= role.size()) {
        const std::size_t dash = role.find('-', start);
        const std::string_view piece = role.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (!piece.empty()) last = piece;
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    return "external display " + std::string(last.empty() ? role : last);
}

std::string describeRole(std::string_view role) {
    if (role == "builtin") return "the built-in display";
    if (role == "external") return "an external display";
    return displayName(role);
}

}  // namespace quillmere::DisplayScaling
