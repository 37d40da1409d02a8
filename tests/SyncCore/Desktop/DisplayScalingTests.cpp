/*
 * Tests the calculations behind display scaling on plain mode lists, without a backend. A ladder
 * is the ascending list of sizes a display can step through, built from the modes that resemble
 * its default one, together with the default's position and rate. Other functions work against
 * that ladder: steps become an index, a mode becomes a rank, and a size with a wished-for rate
 * becomes a mode. Role names and texts need no ladder.
 */
#include "SyncCore/Desktop/DisplayScaling.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere {
namespace {

using DisplayScaling::Ladder;
using DisplayScaling::Size;

// Shared by both mode helpers so that ids stay unique. The numbers depend on which tests ran
// before, so expectations refer to the id of a listed mode instead of a literal.
int nextID = 1;

DisplayModeInfo hiRes(std::int64_t w, std::int64_t h, double hz = 60, bool isDefault = false, bool usable = true) {
    return {nextID++, w, h, 2 * w, 2 * h, hz, usable, isDefault};
}
DisplayModeInfo loRes(std::int64_t w, std::int64_t h, double hz = 60, bool isDefault = false) {
    return {nextID++, w, h, w, h, hz, true, isDefault};
}

DisplayInfo display(std::vector<DisplayModeInfo> modes, bool builtin = true) {
    DisplayInfo d;
    d.id = 1;
    d.isBuiltin = builtin;
    d.modes = std::move(modes);
    // The first mode is taken as the current one. Ids start at 1, so the -1 for an empty list
    // matches no mode.
    d.currentModeID = d.modes.empty() ? -1 : d.modes.front().id;
    return d;
}

std::vector<Size> sizesOf(const Ladder& l) { return l.sizes; }

TEST(DisplayScalingTest, HiDPIBuiltInLadderKeepsShapeDensityAndMinimumWidth) {
    const DisplayInfo d = display({
        hiRes(1512, 982, 120, true),
        hiRes(1800, 1169),
        hiRes(1352, 878),
        hiRes(1147, 745),
        hiRes(1024, 665),
        hiRes(800, 520),             // narrower than 1024
        loRes(3024, 1964),           // not HiDPI
        hiRes(1920, 1080),           // 16:9, shape off by far more than 0.01
        hiRes(1710, 1112),           // shape within 0.01 of the default
        hiRes(2000, 1299, 60, false, false),  // not usable
    });
    // The default mode sets the measure: 1512 / 982 is about 1.540. 1710 by 1112 gives 1.538 and
    // stays, while 1920 by 1080 gives 1.778 and goes. The width limit lets 1024 itself in.
    const auto l = DisplayScaling::ladder(d);
    ASSERT_TRUE(l);
    EXPECT_EQ(sizesOf(*l), (std::vector<Size>{{1024, 665}, {1147, 745}, {1352, 878}, {1512, 982}, {1710, 1112}, {1800, 1169}}));
    EXPECT_EQ(l->defaultIndex, 3u);
    EXPECT_EQ(l->defaultRefresh, 120);
    EXPECT_TRUE(l->hiDPI);
}

TEST(DisplayScalingTest, DefaultModeFallbacksAndNarrowDefaults) {
    EXPECT_FALSE(DisplayScaling::ladder(display({hiRes(1512, 982, 60, true, false)})));

    // No mode marked default: most pixels across, then the wider one, then the earlier.
    const auto l = DisplayScaling::ladder(display({loRes(1280, 800), loRes(1920, 1200), hiRes(960, 600)}, false));
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->hiDPI);
    EXPECT_EQ(l->sizes.at(l->defaultIndex), (Size{1920, 1200}));
    const auto tie = DisplayScaling::ladder(display({hiRes(960, 600), loRes(1920, 1200, 60), loRes(1920, 1200, 75)}, false));
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->sizes.at(tie->defaultIndex), (Size{1920, 1200}));
    EXPECT_FALSE(tie->hiDPI) << "equal pixel width 1920: the wider (plain) mode wins";
    EXPECT_EQ(tie->defaultRefresh, 60) << "on a full tie the earlier mode wins";

    // A default narrower than 1024 admits nothing narrower than itself.
    const auto small = DisplayScaling::ladder(display({loRes(800, 500, 60, true), loRes(640, 400), loRes(960, 600)}));
    ASSERT_TRUE(small);
    EXPECT_EQ(sizesOf(*small), (std::vector<Size>{{800, 500}, {960, 600}}));
}

TEST(DisplayScalingTest, RanksAndIndexesClampAtEveryExtreme) {
    // An index counts steps from the default at position 2, and a rank goes the other way. Width
    // 1600 is 160 from 1440 but 80 from 1680, so it takes position 3, rank 1; 1152 is 128 from
    // both 1024 and 1280 and takes position 0, rank -2.
    const Ladder l{{{1024, 640}, {1280, 800}, {1440, 900}, {1680, 1050}}, 2, 60, false};
    EXPECT_EQ(DisplayScaling::index(0, l), 2u);
    EXPECT_EQ(DisplayScaling::index(-1, l), 1u);
    EXPECT_EQ(DisplayScaling::index(5, l), 3u);
    EXPECT_EQ(DisplayScaling::index(std::numeric_limits<std::int64_t>::max(), l), 3u);
    EXPECT_EQ(DisplayScaling::index(std::numeric_limits<std::int64_t>::min(), l), 0u);
    EXPECT_EQ(DisplayScaling::rank(loRes(1280, 800), l), -1);
    EXPECT_EQ(DisplayScaling::rank(loRes(1600, 1000), l), 1) << "nearest width";
    EXPECT_EQ(DisplayScaling::rank(loRes(1152, 720), l), -2) << "tie goes to the lower position";
    EXPECT_EQ(DisplayScaling::rank(loRes(1280, 800), Ladder{}), 0);
}

TEST(DisplayScalingTest, RefreshPreferenceOnlyWhenThereIsAChoiceAndItDiffers) {
    DisplayInfo d = display({loRes(1920, 1080, 60, true), loRes(1920, 1080, 120), loRes(1280, 720, 60)}, false);
    const auto l = *DisplayScaling::ladder(d);
    EXPECT_EQ(DisplayScaling::refreshPreference(d.modes[1], d, l), 120.0);
    EXPECT_EQ(DisplayScaling::refreshPreference(d.modes[0], d, l), std::nullopt);
    EXPECT_EQ(DisplayScaling::refreshPreference(d.modes[2], d, l), std::nullopt);

    // Rates are compared with a tolerance: 59.94 is 0.06 away from the default and counts as a
    // rate of its own, while 59.999 is 0.001 away and counts as 60.
    DisplayInfo close = display({loRes(1920, 1080, 60, true), loRes(1920, 1080, 59.94)}, false);
    EXPECT_EQ(DisplayScaling::refreshPreference(close.modes[1], close, *DisplayScaling::ladder(close)), 59.94);
    DisplayInfo same = display({loRes(1920, 1080, 60, true), loRes(1920, 1080, 59.999)}, false);
    EXPECT_EQ(DisplayScaling::refreshPreference(same.modes[1], same, *DisplayScaling::ladder(same)), std::nullopt);
}

TEST(DisplayScalingTest, ModeForSizePrefersRequestedThenDefaultThenFastestRate) {
    // The default is plain, so the ladder is too, and the 144 Hz HiDPI mode of the same size is no
    // candidate; that request falls back to 60 Hz.
    DisplayInfo d = display({loRes(1920, 1080, 60, true), loRes(1920, 1080, 120), hiRes(1920, 1080, 144)}, false);
    const auto l = *DisplayScaling::ladder(d);
    EXPECT_EQ(DisplayScaling::mode({1920, 1080}, 120.0, d, l)->id, d.modes[1].id);
    EXPECT_EQ(DisplayScaling::mode({1920, 1080}, 144.0, d, l)->id, d.modes[0].id) << "144 is HiDPI only";
    EXPECT_EQ(DisplayScaling::mode({1920, 1080}, std::nullopt, d, l)->id, d.modes[0].id);
    EXPECT_EQ(DisplayScaling::mode({1000, 1000}, std::nullopt, d, l), std::nullopt);
    DisplayInfo noDefaultRate = display({loRes(1920, 1080, 50, true), loRes(1280, 720, 75), loRes(1280, 720, 100),
                                         loRes(1280, 720, 100)},
                                        false);
    const auto l2 = *DisplayScaling::ladder(noDefaultRate);
    // This size lacks the default's 50 Hz, so the fastest rate, 100, is taken, and the earlier of
    // the two modes that have it.
    EXPECT_EQ(DisplayScaling::mode({1280, 720}, std::nullopt, noDefaultRate, l2)->id, noDefaultRate.modes[2].id);
}

TEST(DisplayScalingTest, RolesPutBuiltInFirstThenMainThenUnitOrder) {
    DisplayInfo builtin = display({}, true);
    DisplayInfo secondBuiltin = display({}, true);
    secondBuiltin.id = 9;
    DisplayInfo e1, e2, e3;
    // The main display has the highest unit number, so it can come first only because being main
    // outranks the unit order.
    e1.id = 11, e1.unitNumber = 3, e1.isMain = true;
    e2.id = 12, e2.unitNumber = 1;
    e3.id = 13, e3.unitNumber = 2;
    const auto roles = DisplayScaling::roles({e2, builtin, e1, secondBuiltin, e3});
    // Five displays give four roles, because the second built-in one gets none.
    ASSERT_EQ(roles.size(), 4u);
    EXPECT_EQ(roles[0].first, "builtin");
    EXPECT_EQ(roles[0].second.id, 1u);
    EXPECT_EQ(roles[1].first, "external");
    EXPECT_EQ(roles[1].second.id, 11u);
    EXPECT_EQ(roles[2].first, "external-2");
    EXPECT_EQ(roles[2].second.id, 12u);
    EXPECT_EQ(roles[3].first, "external-3");
    EXPECT_EQ(roles[3].second.id, 13u);
}

TEST(DisplayScalingTest, Texts) {
    const struct {
        std::int64_t rank;
        const char* text;
    } ranks[] = {{0, "Default"},
                 {-1, "1 step towards Larger Text"},
                 {-2, "2 steps towards Larger Text"},
                 {1, "1 step towards More Space"},
                 {std::numeric_limits<std::int64_t>::min(), "9223372036854775808 steps towards Larger Text"}};
    for (const auto& r : ranks) EXPECT_EQ(DisplayScaling::describe(r.rank), r.text);
    EXPECT_EQ(DisplayScaling::displayName("builtin"), "built-in display");
    EXPECT_EQ(DisplayScaling::displayName("external"), "external display");
    EXPECT_EQ(DisplayScaling::displayName("external-3"), "external display 3");
    // A role that doesn't fit the pattern still yields a name, with its text kept whole.
    EXPECT_EQ(DisplayScaling::displayName("---"), "external display ---");
    EXPECT_EQ(DisplayScaling::describeRole("builtin"), "the built-in display");
    EXPECT_EQ(DisplayScaling::describeRole("external"), "an external display");
    EXPECT_EQ(DisplayScaling::describeRole("external-2"), "external display 2");
    EXPECT_EQ((Size{1512, 982}).description(), "1512 \xC3\x97 982");
}

}  // namespace
}  // namespace quillmere
