/*
 * Feeds Brewfile text to the parser and compares the entries with hand-built ones, then asks
 * separately whether an entry's stored line is acceptable. A table row goes through parse as a
 * text of its own, and a row that expects an entry goes on to isSafe, so reading and judging stay
 * two decisions: a line can parse and still be refused. The later tests cover what the table
 * leaves out: splitting a longer text, the two string helpers called directly, entries that
 * disagree with their own line, and rendering back to text.
 */
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere {
namespace {

using Kind = BrewfileEntry::Kind;

struct LineCase {
    const char* name;
    std::string text;
    // Nothing when the text gives no entry.
    std::optional<BrewfileEntry> entry;
    // Read only for rows that expect an entry; the others return before it matters and can leave
    // it out.
    bool safe = false;
};

// GoogleTest prints a parameter through this operator, so a failure shows the row's name instead
// of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

// The line is the text as the parser should keep it: trimmed and without its comment, but with
// quotes and escapes as written. The name is the argument after unquoting.
BrewfileEntry make(Kind kind, std::string name, std::string line) {
    return BrewfileEntry(kind, std::move(name), std::move(line));
}

class BrewfileLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(BrewfileLineTest, ParsesAndJudgesTheLine) {
    const LineCase& c = GetParam();
    const std::vector<BrewfileEntry> entries = BrewfileParser::parse(c.text);
    if (!c.entry) {
        // The message is evaluated only when the expectation fails, which means entries has an
        // element for front() to give.
        EXPECT_TRUE(entries.empty()) << entries.front().line;
        return;
    }
    // Has to be an ASSERT: the checks below index entries[0], and an EXPECT would go on to do so
    // with an empty vector.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], *c.entry);
    EXPECT_EQ(BrewfileParser::isSafe(entries[0]), c.safe);
}

// An unlisted keyword gives kind other with the keyword kept in the name, as "npm left-pad", and
// case counts, so Brew is other too. Judging is stricter than parsing: brew("wget") and a tab
// before the argument both parse as brew wget but are refused. Quotes matter as well: c#tool
// passes in single quotes and not in double ones, and backticks pass inside a plain string but not
// outside. In NextLineInName, U+0085 is a line break that cuts the string in two, and neither half
// gives an entry.
INSTANTIATE_TEST_SUITE_P(
    Lines, BrewfileLineTest,
    ::testing::Values(
        LineCase{"BrewWithComment", "brew \"wget\" # downloads", make(Kind::brew, "wget", "brew \"wget\""), true},
        LineCase{"Tap", "tap \"homebrew/cask-fonts\"", make(Kind::tap, "homebrew/cask-fonts", "tap \"homebrew/cask-fonts\""), true},
        LineCase{"Cask", "  cask 'firefox'\t", make(Kind::cask, "firefox", "cask 'firefox'"), true},
        LineCase{"VSCode", "vscode \"ms-python.python\"", make(Kind::vscode, "ms-python.python", "vscode \"ms-python.python\""), true},
        LineCase{"HashInDoubleQuotes", "brew \"c#tool\"", make(Kind::brew, "c#tool", "brew \"c#tool\""), false},
        LineCase{"HashInSingleQuotes", "brew 'c#tool'", make(Kind::brew, "c#tool", "brew 'c#tool'"), true},
        LineCase{"OptionFirst", "brew args: [\"x\"], \"wget\"", std::nullopt},
        LineCase{"BareWord", "brew wget", std::nullopt},
        LineCase{"Blank", "   \t ", std::nullopt},
        LineCase{"CommentOnly", "# brew \"wget\"", std::nullopt},
        LineCase{"UnclosedQuote", "brew \"wget", std::nullopt},
        LineCase{"NoKeyword", "\"wget\"", std::nullopt},
        LineCase{"Whalebrew", "whalebrew \"whalebrew/wget\"", make(Kind::other, "whalebrew whalebrew/wget", "whalebrew \"whalebrew/wget\""), true},
        LineCase{"Npm", "npm \"left-pad\"", make(Kind::other, "npm left-pad", "npm \"left-pad\""), false},
        LineCase{"OtherKeyword", "other \"thing\"", make(Kind::other, "other thing", "other \"thing\""), false},
        LineCase{"CapitalKeyword", "Brew \"wget\"", make(Kind::other, "Brew wget", "Brew \"wget\""), false},
        LineCase{"Parenthesised", "brew(\"wget\")", make(Kind::brew, "wget", "brew(\"wget\")"), false},
        LineCase{"NoSpace", "brew\"wget\"", make(Kind::brew, "wget", "brew\"wget\""), false},
        LineCase{"MasWithId", "mas \"Xcode\", id: 497799835", make(Kind::mas, "Xcode", "mas \"Xcode\", id: 497799835"), true},
        LineCase{"ArgsAndService",
                 "brew \"postgresql\", args: [\"with-a\", 'with-b'], restart_service: :changed",
                 make(Kind::brew, "postgresql", "brew \"postgresql\", args: [\"with-a\", 'with-b'], restart_service: :changed"), true},
        LineCase{"EmptyList", "brew \"x\", args: []", make(Kind::brew, "x", "brew \"x\", args: []"), true},
        LineCase{"OtherOptionKey", "brew \"wget\", postinstall: \"rm -rf ~\"",
                 make(Kind::brew, "wget", "brew \"wget\", postinstall: \"rm -rf ~\""), false},
        LineCase{"SecondStatement", "brew \"wget\"; system \"rm -rf ~\"",
                 make(Kind::brew, "wget", "brew \"wget\"; system \"rm -rf ~\""), false},
        LineCase{"Backticks", "brew \"wget\", args: [`id`]", make(Kind::brew, "wget", "brew \"wget\", args: [`id`]"), false},
        LineCase{"BacktickInName", "brew \"`id`\"", make(Kind::brew, "`id`", "brew \"`id`\""), true},
        LineCase{"Interpolation", "brew \"#{`id`}\"", make(Kind::brew, "#{`id`}", "brew \"#{`id`}\""), false},
        LineCase{"InterpolationInOption", "brew 'x', args: [\"#{system('id')}\"]",
                 make(Kind::brew, "x", "brew 'x', args: [\"#{system('id')}\"]"), false},
        LineCase{"EscapedQuote", "brew \"a\\\"; system 'id'; \\\"\"",
                 make(Kind::brew, "a\"; system 'id'; \"", "brew \"a\\\"; system 'id'; \\\"\""), false},
        LineCase{"ControlCharacter", "brew \"wg\x01" "et\"", make(Kind::brew, "wg\x01" "et", "brew \"wg\x01" "et\""), false},
        LineCase{"EscapeCharacter", "cask 'a\x1b[2Jb'", make(Kind::cask, "a\x1b[2Jb", "cask 'a\x1b[2Jb'"), false},
        LineCase{"NextLineInName", "brew 'a\xC2\x85" "b'", std::nullopt},
        LineCase{"TabGap", "brew\t\"wget\"", make(Kind::brew, "wget", "brew\t\"wget\""), false},
        LineCase{"NonAsciiName", "cask \"caf\xC3\xA9\"", make(Kind::cask, "caf\xC3\xA9", "cask \"caf\xC3\xA9\""), true},
        LineCase{"GreedyTrue", "cask \"x\", greedy: true", make(Kind::cask, "x", "cask \"x\", greedy: true"), true},
        LineCase{"Unicode keyword", "brew\xD9\xA3 \"x\"", make(Kind::other, "brew\xD9\xA3 x", "brew\xD9\xA3 \"x\""), false}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so "Unicode
        // keyword" has to become Unicode_keyword before the suite is registered.
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(BrewfileParserTest, SplitsAtEveryLineBreakAndKeepsOrder) {
    // The breaks are, in turn, CRLF, CR, vertical tab, form feed, U+0085, U+2028, U+2029 and LF.
    // The literal is split after the hex escapes because such an escape takes in all hex digits
    // that follow, and the b of brew is one.
    const std::string text = "tap \"a/b\"\r\nbrew \"one\"\rbrew \"two\"\vbrew \"three\"\fbrew \"four\"\xC2\x85"
                             "brew \"five\"\xE2\x80\xA8" "brew \"six\"\xE2\x80\xA9" "brew \"seven\"\n\n# end\n";
    std::vector<std::string> names;
    for (const auto& e : BrewfileParser::parse(text)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a/b", "one", "two", "three", "four", "five", "six", "seven"}));
}

TEST(BrewfileParserTest, CommentsAndQuotes) {
    // The space before the # stays, so the trimmed line in the BrewWithComment row needs a further
    // step.
    EXPECT_EQ(BrewfileParser::stripComment("brew \"a#b\" # c"), "brew \"a#b\" ");
    // The escaped quote doesn't end the string, so the first # is still inside it and only the
    // second starts a comment.
    EXPECT_EQ(BrewfileParser::stripComment("brew 'it\\'s#' #x"), "brew 'it\\'s#' ");
    // Two backslashes escape each other, which leaves the quote free to close the string; the #
    // right after it is a comment.
    EXPECT_EQ(BrewfileParser::stripComment("brew \"a\\\\\"#x"), "brew \"a\\\\\"");
    // Outside a string a backslash doesn't escape the quote: the string still opens and shelters
    // the #.
    EXPECT_EQ(BrewfileParser::stripComment("brew \\\"a#b"), "brew \\\"a#b");
    EXPECT_EQ(BrewfileParser::stripComment("brew \"open # still"), "brew \"open # still");
    EXPECT_EQ(BrewfileParser::firstQuotedArgument(" ( \t'x\\'y'"), "x'y");
    // Unescaping drops the backslash and keeps the next character as it is, so \n gives the letter
    // n and no line break.
    EXPECT_EQ(BrewfileParser::firstQuotedArgument(" \"a\\nb\""), "anb");
    EXPECT_EQ(BrewfileParser::firstQuotedArgument(" x\"a\""), std::nullopt);
}

TEST(BrewfileParserTest, TrailingSpaceOrBreakIsNeverSafe) {
    // parse trims its lines, but isSafe judges the stored line as it stands, so even one space at
    // either end is enough for a refusal.
    for (const char* line : {"brew \"wget\" ", "brew \"wget\"\n", "brew \"wget\"\r\n", "brew \"wget\"\xE2\x80\xA8",
                             "brew \"wget\"\nsystem \"id\"", " brew \"wget\""}) {
        EXPECT_FALSE(BrewfileParser::isSafe(make(Kind::brew, "wget", line))) << line;
    }
    // An entry that doesn't match what its own line says is refused as well.
    EXPECT_FALSE(BrewfileParser::isSafe(make(Kind::cask, "wget", "brew \"wget\"")));
    EXPECT_FALSE(BrewfileParser::isSafe(make(Kind::brew, "curl", "brew \"wget\"")));
    // The explicit length of 12 keeps the bytes after the NUL; built from the bare literal, the
    // string would end at wg.
    EXPECT_FALSE(BrewfileParser::isSafe(make(Kind::brew, "wget", std::string("brew \"wg\0et\"", 12))));
    // The byte 0xFF can't occur in UTF-8, unlike the well-formed é that the NonAsciiName row
    // accepts.
    EXPECT_FALSE(BrewfileParser::isSafe(make(Kind::brew, "w\xFFg", "brew \"w\xFFg\"")));
}

TEST(BrewfileParserTest, RendersTapsFirst) {
    const std::vector<BrewfileEntry> entries{make(Kind::brew, "a", "brew \"a\""), make(Kind::tap, "b", "tap \"b\""),
                                             make(Kind::cask, "c", "cask \"c\"")};
    // The tap moves ahead of the brew that came before it, while brew and cask keep their order. A
    // line break follows each line, the last one included.
    EXPECT_EQ(BrewfileParser::render(entries), "tap \"b\"\nbrew \"a\"\ncask \"c\"\n");
    EXPECT_EQ(BrewfileParser::render({}), "");
    EXPECT_EQ(BrewfileParser::parse(BrewfileParser::render(entries)).size(), 3u);
}

}  // namespace
}  // namespace quillmere
