// The main of every test program but the window's: GoogleTest's own, except
// that a run with skipped tests ends with the status CTest reports as skipped.
#include "tests/support/TestRun.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return quillmere::testkit::runAllTests();
}
