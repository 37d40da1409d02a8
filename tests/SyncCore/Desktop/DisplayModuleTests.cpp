/*
 * Tests how a display's size and refresh rate are turned into portable settings, applied again,
 * and explained to the user. Capture writes the size as steps from the default and the rate only
 * where it departs from the default; apply turns the steps back into one of the local display's
 * modes and switches only if that is a change. The laptop and monitor fixtures feed a fake backend
 * that holds the current modes and records the changes, so mode ids in the expectations refer to
 * those two lists. The last test covers the texts and equality of the desktop errors.
 */
#include "SyncCore/Desktop/CoreGraphicsDisplayBackend.hpp"
#include "SyncCore/Desktop/DesktopError.hpp"
#include "SyncCore/Desktop/DisplayModule.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/FakeDisplayBackend.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere {
namespace {

using testkit::FakeDisplayBackend;
using Calls = std::vector<std::pair<std::int32_t, std::uint32_t>>;

constexpr std::uint32_t builtinID = 1;
constexpr std::uint32_t externalID = 2;

// The pixel dimensions are double the size, which is what makes the mode HiDPI: 1512 by 982 is
// drawn with 3024 by 1964 pixels.
DisplayModeInfo hidpi(std::int32_t id, std::int64_t w, std::int64_t h, double hz, bool isDefault = false) {
    return {id, w, h, 2 * w, 2 * h, hz, true, isDefault};
}
DisplayModeInfo plain(std::int32_t id, std::int64_t w, std::int64_t h, double hz, bool isDefault = false) {
    return {id, w, h, w, h, hz, true, isDefault};
}

// A laptop panel: six HiDPI sizes, two below the default and three above, with
// 120 Hz offered at two of them and a low-resolution twin of the default size.
DisplayInfo laptop(std::int32_t current = 13) {
    DisplayInfo d;
    d.id = builtinID;
    d.isBuiltin = true;
    d.currentModeID = current;
    // Steps count sizes rather than modes: from 1512 by 982 at step 0, step 1 is 1710 wide, step 2
    // is 1800 and step 3 is 2056, while step -2 is 1147.
    d.modes = {
        hidpi(11, 1147, 745, 60),  hidpi(12, 1352, 878, 60),   hidpi(13, 1512, 982, 60, true),
        hidpi(14, 1512, 982, 120), hidpi(15, 1710, 1112, 60),  hidpi(16, 1710, 1112, 120),
        hidpi(17, 1800, 1169, 60), hidpi(18, 2056, 1336, 60),  plain(19, 1512, 982, 60),
    };
    return d;
}

// A plain 2560 × 1440 monitor with a choice of rates at two sizes.
DisplayInfo monitor(std::int32_t current = 22, std::uint32_t id = externalID, std::uint32_t unit = 1) {
    DisplayInfo d;
    d.id = id;
    d.unitNumber = unit;
    d.currentModeID = current;
    // The widths rise 1920, 2560, 3008, 3200 with 2560 as the default, so two steps up is 3200 by
    // 1800. 120 Hz exists only there and 144 Hz only at 2560 by 1440.
    d.modes = {
        plain(21, 1920, 1080, 60), plain(22, 2560, 1440, 60, true), plain(23, 2560, 1440, 144),
        plain(24, 3008, 1692, 60), plain(25, 3200, 1800, 60),      plain(26, 3200, 1800, 120),
    };
    return d;
}

Snapshot displaySnapshot(JSONValue payload) {
    Snapshot snapshot;
    snapshot.item = "display";
    snapshot.payload = std::move(payload);
    return snapshot;
}

std::string canonical(const JSONValue& v) { return CanonicalJSON::encode(v); }

TEST(DisplayModuleTest, ContractConstants) {
    DisplayModule module(std::make_shared<FakeDisplayBackend>());
    EXPECT_EQ(module.id(), "display");
    EXPECT_EQ(module.itemID(), "display");
    EXPECT_EQ(module.displayName(), "Display");
    EXPECT_TRUE(module.watchPaths().empty());
    EXPECT_EQ(module.pollInterval(), 60.0);
    EXPECT_FALSE(module.requiresAdmin());
    EXPECT_FALSE(module.requiresLogout());
    EXPECT_TRUE(module.restartTargets().empty());
}

TEST(DisplayModuleTest, CaptureWritesStepsAndRatesPerRole) {
    DisplayInfo bare;  // reports modes, none usable: no ladder
    bare.id = 3;
    bare.unitNumber = 2;
    bare.modes = {{31, 1024, 768, 1024, 768, 60, false, true}};
    bare.currentModeID = 31;
    // The list order doesn't decide the roles: the built-in panel comes first, and the monitor
    // with unit 1 becomes external ahead of the bare display with unit 2.
    auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{bare, monitor(26), laptop(12)});
    DisplayModule module(backend);
    // Mode 12 is one size below the default and has no other rate, so it yields -1 alone. Mode 26
    // is two sizes up at 120 Hz against a default of 60, so both values are written. The bare
    // display still gets an empty member.
    EXPECT_EQ(canonical(module.capture()),
              R"({"builtin":{"displaySize":-1},"external":{"displayRefreshRate":120.0,"displaySize":2},"external-2":{}})");

    // Default size at the default rate carries nothing; so does a display whose
    // current mode is unknown.
    DisplayInfo unknownCurrent = monitor(99);
    backend->setDisplays({laptop(13), unknownCurrent});
    EXPECT_EQ(canonical(module.capture()), R"({"builtin":{},"external":{}})");
    // The default size at 120 Hz carries only the rate.
    backend->setDisplays({laptop(14)});
    EXPECT_EQ(canonical(module.capture()), R"({"builtin":{"displayRefreshRate":120.0}})");
}

TEST(DisplayModuleTest, CaptureAndApplyPropagateAListingFailure) {
    auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{laptop()});
    backend->failListing("display server gone");
    DisplayModule module(backend);
    EXPECT_THROW(module.capture(), std::runtime_error);
    // An empty settings object is well formed, so apply gets past its payload checks and reaches
    // the listing that fails.
    EXPECT_THROW(module.apply(displaySnapshot(JSONValue::object({{"builtin", JSONValue::object({})}}))),
                 std::runtime_error);
}

TEST(DisplayModuleTest, ApplyMovesEachDisplayToTheCarriedStepsAndRate) {
    auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{laptop(), monitor()});
    DisplayModule module(backend);
    const JSONValue payload = CanonicalJSON::decode(
        R"({"builtin":{"displaySize":1},"external":{"displayRefreshRate":120.0,"displaySize":2}})");
    module.apply(displaySnapshot(payload));
    // Step 1 without a rate picks mode 15 at the default 60 Hz, not its 120 Hz sibling 16. Step 2
    // with 120 Hz picks mode 26.
    EXPECT_EQ(backend->setModeCalls(), (Calls{{15, builtinID}, {26, externalID}}));
    EXPECT_EQ(module.capture(), payload) << "what was applied reads back the same";

    module.apply(displaySnapshot(payload));
    EXPECT_EQ(backend->setModeCalls().size(), 2u) << "already at the target size and rate: no further change";
}

TEST(DisplayModuleTest, RefreshRateRules) {
    // A missing rate asks for the default one rather than leaving the rate alone, which is why
    // mode 14 with empty settings goes back to 13. A rate the target size lacks falls back in the
    // same way: 144 Hz on mode 13 ends at 60 Hz, which is already set, so no call is made. Mode 19
    // shares the default's size and rate, so it is kept even though a fresh choice would give the
    // HiDPI mode 13.
    const struct {
        const char* name;
        std::int32_t current;
        const char* settings;
        std::optional<std::int32_t> expected;  // mode switched to, or none
    } cases[] = {
        {"integer rate is taken as a double", 13, R"({"displayRefreshRate":120})", 14},
        {"own rate absent, none requested: stays", 13, R"({})", std::nullopt},
        {"own 120 Hz, none requested: back to the default rate", 14, R"({})", 13},
        {"own 120 Hz, 120 requested: stays", 14, R"({"displayRefreshRate":120.0})", std::nullopt},
        {"own 120 Hz, 60 requested", 14, R"({"displayRefreshRate":60.0})", 13},
        {"rate not offered at the size: the default's rate", 13, R"({"displayRefreshRate":144.0})", std::nullopt},
        {"size and rate together", 13, R"({"displaySize":1,"displayRefreshRate":120.0})", 16},
        {"size without a 120 Hz mode keeps the default rate", 13, R"({"displaySize":2,"displayRefreshRate":120.0})", 17},
        {"a low-resolution twin at the default size counts as unchanged", 19, R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{laptop(c.current)});
        DisplayModule module(backend);
        module.apply(displaySnapshot(JSONValue::object({{"builtin", CanonicalJSON::decode(c.settings)}})));
        const auto calls = backend->setModeCalls();
        if (c.expected) {
            EXPECT_EQ(calls, (Calls{{*c.expected, builtinID}}));
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

// Mode 40 has the same size, pixels and rate as mode 13 but can't be used for the desktop.
// Matching size and rate isn't enough to keep such a mode, unlike the usable twin 19, so the
// target is picked from the ladder and comes out as 13.
TEST(DisplayModuleTest, TargetModeOfACurrentModeUnusableForTheDesktopIsChosenAfresh) {
    DisplayInfo d = laptop(13);
    d.modes.push_back({40, 1512, 982, 3024, 1964, 60, false, false});
    d.currentModeID = 40;
    const auto target = DisplayModule::targetMode(JSONObject{}, d);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->id, 13);
}

TEST(DisplayModuleTest, StepsClampToTheLadderWithoutOverflow) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The default sits at index 2 of six sizes, so 7 steps would land on 9 and are held at 5, mode
    // 18. Adding 2 to the largest 64-bit value would overflow, which is undefined for signed
    // integers, so the result can't be had by adding first and clamping after.
    const struct {
        std::int64_t steps;
        std::int32_t expected;
    } cases[] = {{7, 18}, {max, 18}, {-1, 12}, {-2, 11}, {min, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        JSONObject settings;
        settings.set("displaySize", JSONValue(c.steps));
        EXPECT_EQ(DisplayModule::targetMode(settings, laptop())->id, c.expected);
    }
}

TEST(DisplayModuleTest, MalformedPayloadsFailBeforeAnyChange) {
    // The whole payload is checked before the first switch, so a bad second member also holds back
    // a valid first one. Types are strict: 1.0 isn't accepted as an integer step, and a null rate
    // is an error although an absent one means the default.
    const struct {
        const char* payload;
        const char* reason;
    } cases[] = {
        {R"([1,2])", "payload is not an object"},
        {R"("builtin")", "payload is not an object"},
        {R"({"builtin":{"displaySize":1.0}})", "displaySize is not an integer"},
        {R"({"builtin":{"displaySize":"1"}})", "displaySize is not an integer"},
        {R"({"builtin":{"displayRefreshRate":"60"}})", "displayRefreshRate is not a number"},
        {R"({"builtin":{"displayRefreshRate":null}})", "displayRefreshRate is not a number"},
        // The first member alone would change the display.
        {R"({"builtin":{"displaySize":2},"external":5})", "external is not an object"},
        {R"({"builtin":{"displaySize":2},"external":{"displaySize":true}})", "displaySize is not an integer"},
        // A member that is not an object fails even for a role this Mac lacks.
        {R"({"builtin":{"displaySize":2},"external-2":[]})", "external-2 is not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{laptop(), monitor()});
        DisplayModule module(backend);
        testkit::expectThrows<ModuleError>([&] {
            module.apply(displaySnapshot(CanonicalJSON::decode(c.payload)));
        }, [&](const ModuleError& e) {
            EXPECT_EQ(e, ModuleError::malformedPayload("display", c.reason));
        });
        EXPECT_TRUE(backend->setModeCalls().empty());
    }

    auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{laptop()});
    EXPECT_THROW(DisplayModule(backend).apply(displaySnapshot(JSONValue(3))), ModuleError);
    EXPECT_EQ(backend->listingCount(), 0u) << "a payload that is no object never reaches the backend";
}

TEST(DisplayModuleTest, RolesThisMacLacksAreSkipped) {
    // The lone monitor takes the role external, so neither builtin nor external-2 has a display
    // here. Such members are passed over without an error, which lets one payload serve Macs with
    // different screens.
    auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{monitor()});
    DisplayModule module(backend);
    module.apply(
        displaySnapshot(CanonicalJSON::decode(R"({"builtin":{"displaySize":1},"external-2":{"displaySize":1}})")));
    EXPECT_TRUE(backend->setModeCalls().empty());
    EXPECT_EQ(module.note({"external-2", "displaySize"}, JSONValue(1)),
              "This Mac doesn't have external display 2 connected, so this is skipped.");
    EXPECT_EQ(module.note({"builtin", "displayRefreshRate"}, std::nullopt),
              "This Mac doesn't have the built-in display connected, so this is skipped.");
}

TEST(DisplayModuleTest, TheSystemDisplaysOfThisBuildCaptureNothingAndApplyNothing) {
    // This backend lists no displays here, so capture has no roles to write and apply finds
    // nothing to change.
    DisplayModule module(std::make_shared<CoreGraphicsDisplayBackend>());
    EXPECT_EQ(module.capture(), JSONValue(JSONObject{}));
    EXPECT_NO_THROW(module.apply(displaySnapshot(CanonicalJSON::decode(
        R"({"builtin":{"displaySize":3},"external":{"displayRefreshRate":120.0}})"))));
    EXPECT_EQ(module.note({"external", "displaySize"}, JSONValue(1)),
              "This Mac doesn't have an external display connected, so this is skipped.");
    testkit::expectThrows<DesktopError>([&] {
        // The mode comes first and the display second, the reverse of
        // DesktopError::displayModeMissing.
        CoreGraphicsDisplayBackend().setMode(7, 4);
    }, "display 4 no longer offers mode 7");
}

TEST(DisplayModuleTest, BackendFailuresStopTheRemainingChanges) {
    const JSONValue payload =
        CanonicalJSON::decode(R"({"builtin":{"displaySize":1},"external":{"displaySize":1}})");
    {
        auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{laptop(), monitor()});
        // Mode 15 is still listed and so still chosen as the target; the failure comes from the
        // switch itself.
        backend->withdraw(15);
        testkit::expectThrows<DesktopError>([&] {
            DisplayModule(backend).apply(displaySnapshot(payload));
        }, [&](const DesktopError& e) {
            EXPECT_EQ(e, DesktopError::displayModeMissing(builtinID, 15));
            EXPECT_EQ(e.description(), "display 1 no longer offers mode 15");
        });
        EXPECT_TRUE(backend->setModeCalls().empty()) << "the external display is left as it was";
    }
    {
        auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{laptop(), monitor()});
        // Counts from 0, so the first switch goes through and the second, for the external
        // display, throws. Nothing is rolled back.
        backend->failSetModeAt(1);
        EXPECT_THROW(DisplayModule(backend).apply(displaySnapshot(payload)), DesktopError);
        EXPECT_EQ(backend->setModeCalls(), (Calls{{15, builtinID}})) << "the earlier change stays made";
    }
}

TEST(DisplayModuleTest, HertzText) {
    // A whole number is printed without decimals and other rates with two, so 59.999 becomes 60.00
    // Hz rather than 60 Hz.
    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {120.0, "120 Hz"}, {59.94, "59.94 Hz"}, {60.0, "60 Hz"}, {59.999, "60.00 Hz"},
        {0.0, "0 Hz"},     {47.952, "47.95 Hz"}, {-24.0, "-24 Hz"},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayModule::hertz(c.rate), c.text) << c.rate;
    // Whole rates beyond the integer range come only from malformed payloads.
    EXPECT_EQ(DisplayModule::hertz(1e19), "10000000000000000000 Hz");
    // This is the lowest signed 64-bit value, which a conversion to that type can still take; 1e19
    // above lies past the upper end, near 9.22e18.
    EXPECT_EQ(DisplayModule::hertz(-9223372036854775808.0), "-9223372036854775808 Hz");
    EXPECT_FALSE(DisplayModule::hertz(std::numeric_limits<double>::max()).empty());
}

TEST(DisplayModuleTest, NotesExplainWhatApplyingDoesHere) {
    // Rate notes look at the size in use, not at the whole display: the monitor is on 2560 by
    // 1440, so 144 Hz gets no note, but 120 Hz, found only at 3200 by 1800, is reported as not
    // offered. The comparison has some slack, since 143.98 passes for 144.
    auto backend = std::make_shared<FakeDisplayBackend>(std::vector<DisplayInfo>{laptop(), monitor()});
    DisplayModule module(backend);
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The position counts from 1, so the default at index 2 is 3 of 6. Seven steps run past the
    // end and show the sixth size with the added remark. The lowest 64-bit value has a magnitude
    // one more than the signed type can hold, so its text can't come from a plain negation. Notes
    // are lenient where apply is strict: a step count of 2.0 and the rate "fast" are explained as
    // if absent.
    const struct {
        std::vector<std::string> path;
        std::optional<JSONValue> remote;
        std::optional<std::string> note;
    } cases[] = {
        {{"builtin", "displaySize"}, JSONValue(0),
         "Default on the other Mac. On this Mac that looks like 1512 \xC3\x97 982 (3 of 6)."},
        {{"builtin", "displaySize"}, std::nullopt,
         "Default on the other Mac. On this Mac that looks like 1512 \xC3\x97 982 (3 of 6)."},
        {{"builtin", "displaySize"}, JSONValue(2.0),
         "Default on the other Mac. On this Mac that looks like 1512 \xC3\x97 982 (3 of 6)."},
        {{"builtin", "displaySize"}, JSONValue(-1),
         "1 step towards Larger Text on the other Mac. On this Mac that looks like 1352 \xC3\x97 878 (2 of 6)."},
        {{"builtin", "displaySize"}, JSONValue(7),
         "7 steps towards More Space on the other Mac. On this Mac that looks like 2056 \xC3\x97 1336 (6 of 6), "
         "the closest this display offers."},
        {{"builtin", "displaySize"}, JSONValue(max),
         "9223372036854775807 steps towards More Space on the other Mac. On this Mac that looks like "
         "2056 \xC3\x97 1336 (6 of 6), the closest this display offers."},
        {{"builtin", "displaySize"}, JSONValue(min),
         "9223372036854775808 steps towards Larger Text on the other Mac. On this Mac that looks like "
         "1147 \xC3\x97 745 (1 of 6), the closest this display offers."},
        {{"external", "displayRefreshRate"}, std::nullopt, "The display's default refresh rate (60 Hz)."},
        {{"external", "displayRefreshRate"}, JSONValue("fast"), "The display's default refresh rate (60 Hz)."},
        {{"external", "displayRefreshRate"}, JSONValue(144), std::nullopt},
        {{"external", "displayRefreshRate"}, JSONValue(143.98), std::nullopt},
        {{"external", "displayRefreshRate"}, JSONValue(120.0),
         "This display doesn't offer 120 Hz, so it stays at its default."},
        {{"builtin", "displayRefreshRate"}, JSONValue(59.94),
         "This display doesn't offer 59.94 Hz, so it stays at its default."},
        {{}, JSONValue(1), std::nullopt},
        {{"builtin", "brightness"}, JSONValue(1), std::nullopt},
        {{"builtin"}, JSONValue::object({}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path) + " " +
                     (c.remote ? CanonicalJSON::encode(*c.remote) : std::string("none")));
        EXPECT_EQ(module.note(c.path, c.remote), c.note);
    }

    // With no current mode the ladder's default size is the one asked about.
    backend->setDisplays({monitor(99)});
    EXPECT_EQ(module.note({"external", "displayRefreshRate"}, JSONValue(144.0)), std::nullopt);
    // A display without a ladder has no note; one that can't be listed is missing.
    DisplayInfo bare = monitor();
    for (auto& m : bare.modes) m.usableForDesktop = false;
    backend->setDisplays({bare});
    EXPECT_EQ(module.note({"external", "displaySize"}, JSONValue(1)), std::nullopt);
    // Capture and apply let this failure through, but a note turns it into the text for an
    // unconnected display.
    backend->failListing("gone");
    EXPECT_EQ(module.note({"external", "displaySize"}, JSONValue(1)),
              "This Mac doesn't have an external display connected, so this is skipped.");
}

TEST(DesktopErrorTest, Texts) {
    // The display id 4294967295 is the highest 32-bit unsigned value and would read as -1 if
    // formatted as signed. The lowest mode id is written as a subtraction because the literal
    // 2147483648 doesn't fit a 32-bit int.
    const struct {
        DesktopError error;
        const char* text;
    } cases[] = {
        {DesktopError::displayConfigurationFailed("begin", 1001), "display configuration failed at begin (CGError 1001)"},
        {DesktopError::displayConfigurationFailed("complete", -3), "display configuration failed at complete (CGError -3)"},
        {DesktopError::displayModeMissing(4294967295u, -2147483647 - 1),
         "display 4294967295 no longer offers mode -2147483648"},
        {DesktopError::wallpaperStore("/Users/ann/Index.plist", "not a property list"),
         "wallpaper store /Users/ann/Index.plist: not a property list"},
        {DesktopError::wallpaperSetFailed("no access"), "couldn't set the wallpaper: no access"},
        {DesktopError::browserChangeFailed("timed out"), "couldn't change the default browser: timed out"},
        {DesktopError::nightShiftUnavailable("no client"), "Night Shift isn't available: no client"},
        {DesktopError::nightShiftCallFailed("setStrength"), "Night Shift call setStrength failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
    EXPECT_EQ(DesktopError::displayModeMissing(4294967295u, -5).display(), 4294967295u);
    EXPECT_EQ(DesktopError::displayModeMissing(4294967295u, -5).mode(), -5);
    // Equality takes in the kind of error as well as its details: two kinds with the same text
    // differ, and so do two codes for the same stage.
    EXPECT_EQ(DesktopError::displayModeMissing(1, 2), DesktopError::displayModeMissing(1, 2));
    EXPECT_FALSE(DesktopError::displayModeMissing(1, 2) == DesktopError::displayModeMissing(1, 3));
    EXPECT_FALSE(DesktopError::displayModeMissing(1, 2) == DesktopError::displayModeMissing(2, 2));
    EXPECT_FALSE(DesktopError::wallpaperSetFailed("x") == DesktopError::browserChangeFailed("x"));
    EXPECT_FALSE(DesktopError::displayConfigurationFailed("begin", 1) ==
                 DesktopError::displayConfigurationFailed("begin", 2));
}

}  // namespace
}  // namespace quillmere
