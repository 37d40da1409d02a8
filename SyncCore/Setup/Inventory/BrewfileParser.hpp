#pragma once

#include "SyncCore/Setup/Inventory/BrewfileEntry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads and writes Homebrew's bundle file (the Brewfile), and decides which of
// its lines are plain enough to hand to Homebrew's bundle installer on another
// Mac: a Brewfile is Ruby, so anything beyond a keyword, quoted strings and a
// few simple options could run code there.
namespace quillmere::BrewfileParser {

// The entries in the order of their lines; lines that are no entry are skipped.
std::vector<BrewfileEntry> parse(std::string_view text);

// Taps first, then the rest, each in its order; every line ends with a line
// feed. No entries give the empty text.
std::string render(const std::vector<BrewfileEntry>& entries);

// True only when the entry's whole line is one plain install directive and it
// parses back to exactly this entry. Every line that Quillmere writes into a
// Brewfile from another Mac's text must pass this.
bool isSafe(const BrewfileEntry& entry);

// The building blocks of `parse`, on one line without its line break.

// The line up to a "#" that stands outside quotes.
std::string_view stripComment(std::string_view line);
// The first quoted argument after the keyword (spaces, tabs and "(" skipped),
// with backslash escapes taken literally; nothing when there is none.
std::optional<std::string> firstQuotedArgument(std::string_view rest);
// The entry of a trimmed, comment-free line, or nothing.
std::optional<BrewfileEntry> entry(std::string_view trimmedLine);

}  // namespace quillmere::BrewfileParser
