#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace quillmere::testkit {

// The account a test runs as when the superuser runs it again without its
// rights: "nobody", and its group by the same number.
inline constexpr unsigned ordinaryUserID = 65534;

// Permissions don't bind the superuser, so what an unreadable or unwritable
// file does can't be seen as root, and CI runs as root. Where this process is
// the superuser, runs the current test again, alone, in a child of this test
// program that has become an ordinary user (`ordinaryUserID`, no extra
// groups), with a fresh folder of that user's as its TMPDIR and HOME; the
// child's failures, or its skip, become this test's. Returns true then, and
// the caller returns at once. Returns false where this process is not the
// superuser (the child among them): the test runs here.
//
//     if (testkit::rerunAsOrdinaryUser()) return;
//
// `prepare`, when given, runs here as the superuser on the child's folder
// (its HOME) before the child starts: what only the superuser can set up,
// such as a file of another account's.
//
// The checkout, and so the build, may lie where that user can't go (root's
// home, a folder from `mktemp -d`): the child reaches nothing in either. Its
// QUILLMERE_TEST_BINARY_DIR is a folder of its own holding copies of
// `buildPrograms` alone (paths relative to this process's
// QUILLMERE_TEST_BINARY_DIR, such as "App/quillmere"), at the same places.
bool rerunAsOrdinaryUser(const std::function<void(const std::filesystem::path& home)>& prepare = {},
                         const std::vector<std::filesystem::path>& buildPrograms = {});

// Called by the test programs' main before any test runs: in a child made by
// rerunAsOrdinaryUser, gives up the superuser's rights for good. The status to
// end the program with when that could not be done (skippedExitCode where
// this superuser may not change its user), with the reason on standard
// error; nothing otherwise.
std::optional<int> becomeOrdinaryUserIfAsked();

}  // namespace quillmere::testkit
