/*
 * Runs the tests and turns the outcome into an exit status in which a failure outranks a skip,
 * listing skipped tests only when nothing failed.
 */
#include "tests/support/TestRun.hpp"

#include "tests/support/OrdinaryUser.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace quillmere::testkit {

int runAllTests() {
    // Comes before any test runs; a value here is the exit status to end with.
    if (const auto failed = becomeOrdinaryUserIfAsked()) return *failed;
    if (RUN_ALL_TESTS() != 0) return 1;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (unit.skipped_test_count() == 0) return 0;
    std::cout << "Skipped here:\n";
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(t);
            const ::testing::TestResult& result = *test.result();
            // The totals count tests left out by a filter or shard too, so should_run() drops
            // those.
            if (!test.should_run() || !result.Skipped()) continue;
            std::cout << "  " << suite.name() << "." << test.name();
            for (int p = 0; p < result.total_part_count(); ++p) {
                const ::testing::TestPartResult& part = result.GetTestPartResult(p);
                // Each skip message is appended to the same line, as in "Suite.Name: reason".
                if (part.skipped() && part.message() != nullptr && *part.message() != '\0') {
                    std::cout << ": " << part.message();
                }
            }
            std::cout << "\n";
        }
    }
    return skippedExitCode;
}

}  // namespace quillmere::testkit
