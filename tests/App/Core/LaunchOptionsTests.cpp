/*
 * Checks how command-line arguments become a LaunchOptions value. A table runs parse() on argument
 * lists and compares the complete result, so a flag set by mistake fails a case as well as one
 * that is missed. The remaining tests cover the program path and the shared value returned by
 * current(), which must be the same object for each thread.
 */
#include "App/Core/Services/LaunchOptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

struct LaunchCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program path
    LaunchOptions expected;
};

// Takes a value for each option, so a row has to state the flags that stay off too. Five of the
// seven are neighbouring bools after or before the root, and swapping two of them still compiles.
LaunchOptions options(bool uitest, bool paired, bool noBrew, std::optional<std::string> root, bool skip, bool demo,
                      bool dark) {
    return LaunchOptions{uitest, paired, noBrew, std::move(root), skip, demo, dark};
}

class LaunchOptionsTable : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchOptionsTable, ReadsTheFlags) {
    // parse() expects the program path in the list as well, so it is put in front of the row's
    // arguments here.
    std::vector<std::string> arguments{"/usr/bin/quillmere"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(LaunchOptions::parse(arguments), GetParam().expected);
}

// Demo counts only together with --uitest, and dark only when demo counts too, wherever they stand
// in the list. The other flags are recorded on their own. The root is whatever follows the first
// --uitest-root, taken as it is: an empty text is kept, and in {"--uitest-root", "--uitest"} the
// second argument is both the root and a flag. Flags must match exactly, including letter case.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LaunchOptionsTable,
    testing::Values(
        LaunchCase{"Nothing", {}, options(false, false, false, std::nullopt, false, false, false)},
        LaunchCase{"EveryFlag",
                   {"--uitest", "--uitest-paired", "--uitest-no-brew", "--uitest-root", "/tmp/w",
                    "--uitest-skip-first-run", "--uitest-demo", "--uitest-dark"},
                   options(true, true, true, "/tmp/w", true, true, true)},
        LaunchCase{"DemoAndDarkNeedUitest",
                   {"--uitest-demo", "--uitest-dark"},
                   options(false, false, false, std::nullopt, false, false, false)},
        LaunchCase{"DarkNeedsDemo", {"--uitest", "--uitest-dark"}, options(true, false, false, std::nullopt, false, false, false)},
        LaunchCase{"OrderDoesNotMatter",
                   {"--uitest-dark", "--uitest-demo", "--uitest", "--uitest-dark"},
                   options(true, false, false, std::nullopt, false, true, true)},
        LaunchCase{"WorldFlagsRecordedWithoutUitest",
                   {"--uitest-paired", "--uitest-no-brew", "--uitest-skip-first-run"},
                   options(false, true, true, std::nullopt, true, false, false)},
        LaunchCase{"RootAsLastArgumentIsAbsent", {"--uitest", "--uitest-root"}, options(true, false, false, std::nullopt, false, false, false)},
        LaunchCase{"OnlyTheFirstRootIsRead",
                   {"--uitest-root", "/first", "--uitest-root", "/second"},
                   options(false, false, false, "/first", false, false, false)},
        LaunchCase{"FirstRootLastAndAnEarlierNone",
                   {"--uitest-root", "/only", "--uitest-root"},
                   options(false, false, false, "/only", false, false, false)},
        LaunchCase{"FlagAfterRootIsTheRootAndAFlag",
                   {"--uitest-root", "--uitest"},
                   options(true, false, false, "--uitest", false, false, false)},
        LaunchCase{"EmptyRootIsKept", {"--uitest-root", ""}, options(false, false, false, "", false, false, false)},
        LaunchCase{"LetterCaseDiffers", {"--UITest", "--Uitest-demo"}, options(false, false, false, std::nullopt, false, false, false)},
        LaunchCase{"EqualsFormIsNoFlag",
                   {"--uitest=1", "--uitest-root=/tmp/w"},
                   options(false, false, false, std::nullopt, false, false, false)},
        LaunchCase{"ExtraCharactersAreNoFlag",
                   {"--uitest-pairedx", "--uitest ", "-uitest", "--uitest-"},
                   options(false, false, false, std::nullopt, false, false, false)},
        LaunchCase{"ProgramPathIsNoRootValue",
                   {"--uitest-root"},
                   options(false, false, false, std::nullopt, false, false, false)}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST(LaunchOptions, ProgramPathEqualToAFlagCountsAsArgumentLikeAnyOther) {
    // The list includes the program's own path; it is not skipped.
    EXPECT_TRUE(LaunchOptions::parse({"--uitest"}).uitest);
}

TEST(LaunchOptions, CurrentIsComputedOnceForEveryThread) {
    // Sized before the threads start and not resized afterwards, so each thread can write its own
    // element without a lock.
    std::vector<const LaunchOptions*> seen(8, nullptr);
    {
        // The end of this block destroys the jthreads, which joins them. Reading seen before that
        // would race with the writes.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&seen, i] { seen[i] = &LaunchOptions::current(); });
        }
    }
    // Equal addresses, not just equal values, show that the threads were given one shared object.
    for (const auto* options : seen) EXPECT_EQ(options, seen.front());
    // This test program is started without any of the app's flags.
    EXPECT_EQ(*seen.front(), LaunchOptions{});
}

}  // namespace
}  // namespace quillmere
