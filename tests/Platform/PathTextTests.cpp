#include "Platform/PathText.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Joined paths must be the very text the standard library writes: callers
// compare them as strings, name files by them and show them.
TEST(PathText, JoiningGivesTheTextOfTheStandardJoin) {
    struct Case {
        std::string base;
        std::string relative;
    };
    const std::vector<Case> cases{
        {"/Users/ann", "Library/Preferences"},
        {"/Users/ann/", "Library/Preferences"},
        {"/Users/ann//", "Library"},
        {"/", "Library"},
        {"", "Library/Keychains"},
        {"relative/home", "Applications"},
        {"/Users/ann", ""},
        {"/Users/ann/", ""},
        {"/Users/ann", "/etc/elsewhere"},
        {"/Users/ann", "a//b/./c/../d"},
        {"/Users/ann", ".hidden"},
        {"/Users/ann with spaces", "Application Support/Quillmere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.base + "' + '" + c.relative + "'");
        const fs::path expected = fs::path(c.base) / c.relative;
        EXPECT_EQ(PathText::joined(c.base, c.relative).native(), expected.native());
        EXPECT_EQ(PathText::joined(fs::path(c.base), c.relative).native(), expected.native());
        EXPECT_EQ(PathText::joinedText(c.base, c.relative), expected.native());
        // Parsed alike too: the same parts, so path comparisons agree.
        EXPECT_EQ(PathText::joined(c.base, c.relative), expected);
        EXPECT_EQ(PathText::joined(c.base, c.relative).filename(), expected.filename());
    }
}

}  // namespace
}  // namespace quillmere
