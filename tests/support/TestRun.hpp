#pragma once

namespace quillmere::testkit {

// The exit status of a test program in which nothing failed but some test was
// skipped; CTest reads it as "skipped" (SKIP_RETURN_CODE), so a test that
// could not run on this machine is never counted as passed.
inline constexpr int skippedExitCode = 77;

// Runs the tests GoogleTest was set up for: 0 when all ran and passed, 1 when
// any failed, skippedExitCode when none failed and some were skipped (named,
// with their reasons, at the end of the output). A program run again as an
// ordinary user (see OrdinaryUser.hpp) first becomes that user.
int runAllTests();

}  // namespace quillmere::testkit
