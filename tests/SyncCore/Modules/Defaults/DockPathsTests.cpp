/*
 * Checks the conversions between the three forms a folder location takes: an absolute path, a path
 * shortened with "~" against a home, and the text of a file URL. Home arguments appear with and
 * without trailing slashes and must act the same. Reading a URL gives nullopt for text it cannot
 * turn into a path, and the last test holds writing and reading to be inverses.
 */
#include "SyncCore/Modules/DockPaths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere {
namespace {

// A home made only of slashes shrinks to "/", not to an empty string.
TEST(DockPaths, NormalisedHomeDropsTrailingSlashesButKeepsRoot) {
    EXPECT_EQ(DockPaths::normalisedHome("/Users/ann//"), "/Users/ann");
    EXPECT_EQ(DockPaths::normalisedHome("/Users/ann"), "/Users/ann");
    EXPECT_EQ(DockPaths::normalisedHome("/"), "/");
    EXPECT_EQ(DockPaths::normalisedHome("///"), "/");
}

// Sharing leading text is not enough: "/Users/annabel" starts with "/Users/ann", but the next
// character is "b", not a slash, so it stays as it is. With home "/" only "/" itself becomes "~",
// and "/Pictures" stays absolute.
TEST(DockPaths, CollapseOnlyAtAPathBoundary) {
    struct Case {
        const char* path;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/Users/ann", "/Users/ann", "~"},
        {"/Users/ann", "/Users/ann/", "~"},
        {"/Users/ann/Downloads", "/Users/ann/", "~/Downloads"},
        {"/Users/ann/", "/Users/ann", "~/"},
        {"/Users/annabel", "/Users/ann", "/Users/annabel"},
        {"/Applications", "/Users/ann", "/Applications"},
        {"/Pictures", "/", "/Pictures"},
        {"/", "/", "~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DockPaths::collapse(c.path, c.home), c.expected) << c.path << " with home " << c.home;
    }
}

// The scheme matches in either case, "localhost" counts as no host, and query, fragment and
// trailing slashes are cut. Escapes need two hex digits and must decode to valid UTF-8 without a
// NUL: "%C3%A9" passes, while "%2", "%zz", "%00" and a lone "%FF" give nullopt.
TEST(DockPaths, PathFromFileURLString) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"file:///Users/ann/My%20Files/", "/Users/ann/My Files"},
        {"file:///Users/ann/Downloads/", "/Users/ann/Downloads"},
        {"FILE:///Volumes/x", "/Volumes/x"},
        {"file://localhost/Users/ann/", "/Users/ann"},
        {"file:///", "/"},
        {"file:///Users/ann///", "/Users/ann"},
        {"file:///a/b?query#fragment", "/a/b"},
        {"file:///caf%C3%A9", "/caf\xC3\xA9"},
        {"https://example.com/x", std::nullopt},
        {"/Users/ann/Downloads", std::nullopt},
        {"~/Downloads", std::nullopt},
        {"", std::nullopt},
        {"file://", std::nullopt},
        {"file://host", std::nullopt},
        {"file:///bad%2", std::nullopt},
        {"file:///bad%zz", std::nullopt},
        {"file:///nul%00byte", std::nullopt},
        {"file:///broken%FF", std::nullopt},
        {"1file:///x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DockPaths::path(c.text), c.expected) << c.text;
    }
}

// The flag asks for one closing slash and never doubles an existing one. A raw "#" or "?" would be
// cut off as fragment or query when path() reads the text back, and a raw "%" would be taken for
// the start of an escape.
TEST(DockPaths, FileURLStringEscapesWhatAPathCannotCarry) {
    EXPECT_EQ(DockPaths::fileURLString("/Users/ann/My Files", true), "file:///Users/ann/My%20Files/");
    EXPECT_EQ(DockPaths::fileURLString("/Users/ann/Downloads/", true), "file:///Users/ann/Downloads/");
    EXPECT_EQ(DockPaths::fileURLString("/", true), "file:///");
    EXPECT_EQ(DockPaths::fileURLString("/Applications/A#B?.app", false), "file:///Applications/A%23B%3F.app");
    EXPECT_EQ(DockPaths::fileURLString("/100%/caf\xC3\xA9", false), "file:///100%25/caf%C3%A9");
    // What is escaped comes back unchanged.
    EXPECT_EQ(DockPaths::path(DockPaths::fileURLString("/x/100% ?#&/y", true)), "/x/100% ?#&/y");
}

}  // namespace
}  // namespace quillmere
