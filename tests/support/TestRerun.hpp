#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testkit {

// How a test that was run again in a child of its test program ended.
struct TestRerun {
    int exitCode = -1;   // the test program's; a signal's number when one ended it
    std::string output;  // standard output and error, in the order they came
};

// The current test's full name, as --gtest_filter takes it; empty outside a test.
std::string currentTestName();

// Runs the current test again, alone (whichever shard this process runs), in
// a child of this test program, started through `launcher` (a program and its
// arguments, put ahead of the test program's path; empty: the test program
// itself), with `environment` added to this process's. A child still running
// after `limit` is killed. Nothing, with the reason in `whyNot`, when the
// child can't be started.
std::optional<TestRerun> rerunCurrentTest(const std::vector<std::string>& launcher,
                                          const std::vector<std::pair<std::string, std::string>>& environment,
                                          std::chrono::seconds limit, std::string& whyNot);

}  // namespace quillmere::testkit
