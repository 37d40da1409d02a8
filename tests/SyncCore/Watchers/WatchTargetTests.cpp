/*
 * Covers the grouping of paths into watch targets and the snapshots that find changes in a folder.
 * WatchTarget::group turns a list of paths into one target per folder, going by the text of the
 * paths alone. DirectorySnapshot maps file names to the SHA-256 of their contents, and two such
 * maps are compared to get changed and removed names. In both, a set of names limits the view to
 * those files, while no set means the whole folder.
 */
#include "SyncCore/Watchers/DirectorySnapshot.hpp"
#include "SyncCore/Watchers/WatchTarget.hpp"

#include "SyncCore/Model/SHA256.hpp"
#include "tests/support/OrdinaryUser.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillmere {
namespace {

using Names = std::set<std::string>;
using testkit::TemporaryDirectory;
using testkit::writeFile;

WatchTarget target(const char* folder, std::optional<Names> names) {
    return WatchTarget{FileURL::directory(folder), std::move(names)};
}

struct GroupCase {
    const char* name;
    std::vector<FileURL> paths;
    std::vector<WatchTarget> expected;
};

TEST(WatchTargetTest, GroupsPathsIntoOneTargetPerFolder) {
    // Where a folder is wanted whole, the names of single files in it are dropped, whichever came
    // first, since the whole folder includes them. Resolving in the text means that
    // /P/sub/../b.plist becomes b.plist in /P, whether or not /P/sub exists.
    const std::vector<GroupCase> cases = {
        {"files of one folder share a target; folders sort by path",
         {FileURL::file("/Q/z.plist"), FileURL::file("/P/a.plist"), FileURL::file("/P/b.plist")},
         {target("/P", Names{"a.plist", "b.plist"}), target("/Q", Names{"z.plist"})}},
        {"a folder path after a file of it wins",
         {FileURL::file("/Q/x.plist"), FileURL::directory("/Q")},
         {target("/Q", std::nullopt)}},
        {"a folder path before a file of it wins",
         {FileURL::directory("/Q"), FileURL::file("/Q/x.plist")},
         {target("/Q", std::nullopt)}},
        {"a trailing slash marks a folder",
         {FileURL::file("/P/a.plist"), FileURL::file("/Q/")},
         {target("/P", Names{"a.plist"}), target("/Q", std::nullopt)}},
        {"dot and dot-dot are resolved in the text",
         {FileURL::file("/P/./a.plist"), FileURL::file("/P/sub/../b.plist"), FileURL::directory("/R/x/..")},
         {target("/P", Names{"a.plist", "b.plist"}), target("/R", std::nullopt)}},
        {"a path without trailing slash is a file even if it is a folder on disk",
         {FileURL::file("/tmp")},
         {target("/", Names{"tmp"})}},
        {"nothing in, nothing out", {}, {}},
        {"plain string order of folder paths",
         {FileURL::file("/a-b/x"), FileURL::file("/a/x"), FileURL::file("/a.b/x")},
         {target("/a", Names{"x"}), target("/a-b", Names{"x"}), target("/a.b", Names{"x"})}},
    };
    for (const auto& c : cases) {
        // Vectors compare element by element, so the order of the targets is checked too. In the
        // last case "-" (0x2D) sorts before "." (0x2E), and "/a" comes first as a prefix of both
        // others.
        EXPECT_EQ(WatchTarget::group(c.paths), c.expected) << c.name;
    }
}

TEST(DirectorySnapshotTest, FingerprintsReadableRegularFilesOnly) {
    TemporaryDirectory temp;
    writeFile(temp / "a", "alpha");
    writeFile(temp / ".hidden", "h");
    std::filesystem::create_directory(temp / "sub");
    writeFile(temp / "sub" / "inner", "i");
    // Nobody writes to this pipe, so a capture that opened it for an ordinary read would hang. The
    // kind of file has to be settled without such an open.
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
    // The three links lead to a pipe, to a regular file and to nothing. Links are followed, so
    // only the second counts, under its own name and with the hash of its target.
    std::filesystem::create_symlink(temp / "pipe", temp / "link-to-pipe");
    std::filesystem::create_symlink(temp / "a", temp / "link-to-a");
    std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");

    // Hidden files are included, but subfolders are not entered: neither "sub" nor "inner" may
    // show up.
    const auto whole = DirectorySnapshot::capture(temp.path());
    EXPECT_EQ(whole.hashes, (std::map<std::string, std::string>{{".hidden", SHA256::hex("h")},
                                                                 {"a", SHA256::hex("alpha")},
                                                                 {"link-to-a", SHA256::hex("alpha")}}));

    // Being asked for by name changes nothing: a missing file, a pipe and a folder drop out
    // without an error, and only "a" is left.
    EXPECT_EQ(DirectorySnapshot::capture(temp.path(), Names{"a", "missing", "pipe", "sub"}).hashes,
              (std::map<std::string, std::string>{{"a", SHA256::hex("alpha")}}));
    // An empty set selects nothing, unlike the absent set above, which selects everything.
    EXPECT_TRUE(DirectorySnapshot::capture(temp.path(), Names{}).hashes.empty());
    EXPECT_TRUE(DirectorySnapshot::capture(temp / "missing").hashes.empty());
}

TEST(DirectorySnapshotTest, AnUnreadableFileCountsAsAbsent) {
    if (testkit::rerunAsOrdinaryUser()) return;  // root reads every file
    TemporaryDirectory temp;
    writeFile(temp / "secret", "s");
    std::filesystem::permissions(temp / "secret", std::filesystem::perms::none);
    EXPECT_TRUE(DirectorySnapshot::capture(temp.path()).hashes.empty());
    // Asked for by name, the file is looked up without relying on the listing, and the failed read
    // must still end as absence and not as an error.
    EXPECT_TRUE(DirectorySnapshot::capture(temp.path(), Names{"secret"}).hashes.empty());

    // A folder that can't be listed or searched counts as empty.
    writeFile(temp / "closed" / "inside", "i");
    std::filesystem::permissions(temp / "closed", std::filesystem::perms::none);
    EXPECT_TRUE(DirectorySnapshot::capture(temp / "closed").hashes.empty());
    // Reaching a file by name needs no right to list the folder, but it does need the right to
    // search it, and perms::none takes both away.
    EXPECT_TRUE(DirectorySnapshot::capture(temp / "closed", Names{"inside"}).hashes.empty());
}

TEST(DirectorySnapshotTest, ComparesByContent) {
    // Values are only tested for equality, so short strings can take the place of digests.
    // "edited" goes from 2 to 9 and "new" has no earlier value, so both are changed; "kept" is
    // equal and appears in neither list.
    const DirectorySnapshot before{{{"kept", "1"}, {"edited", "2"}, {"gone", "3"}}};
    const DirectorySnapshot after{{{"kept", "1"}, {"edited", "9"}, {"new", "4"}}};
    EXPECT_EQ(after.changedFilenames(before), (std::vector<std::string>{"edited", "new"}));
    EXPECT_EQ(after.removedFilenames(before), (std::vector<std::string>{"gone"}));
    EXPECT_TRUE(after.changedFilenames(after).empty());
    // Sorted by name, "gone" would stand between "edited" and "new". It comes last because the
    // removals are appended after all changes.
    EXPECT_EQ(after.changesSince(before),
              (std::vector<DirectoryChange>{DirectoryChange::changed("edited"), DirectoryChange::changed("new"),
                                            DirectoryChange::removed("gone")}));
}

}  // namespace
}  // namespace quillmere
