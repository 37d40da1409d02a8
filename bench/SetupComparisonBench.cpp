// Comparing two Macs' inventories into a setup report (apps with install plans
// from a 7,000-cask catalogue, 500 Homebrew entries a side, twenty settings
// areas, and the note passes the application runs afterwards), beside the cost
// of merely decoding the two inventories from their JSON documents, which every
// comparison pays first and which sets the floor.
//
// Goals: the comparison grows linearly with the number of apps (2,000 apps
// within 12x of 200) and costs at most twice its floor.

#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Setup/Comparison/CaskCatalog.hpp"
#include "SyncCore/Setup/Comparison/SettingNotes.hpp"
#include "SyncCore/Setup/Comparison/SetupComparison.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace quillmere;

// Large enough that app i can take catalogue entry i * 3 without wrapping at the sizes run here:
// the largest, 2,000 apps, reaches entry 5,997.
constexpr std::size_t caskCount = 7000;
constexpr std::size_t toolCount = 500;

// These IDs are both the keys of each inventory's settings and the IDs of the area descriptions,
// so the two lists always match. "dock" gets a payload shape of its own.
const char* const areaIDs[] = {"dock",     "finder",   "hotcorners", "trackpad", "keyboard",  "menubar",   "appearance",
                               "screenshots", "missioncontrol", "mouse", "sound", "desktop", "lockscreen",
                               "accessibility", "display", "wallpaper", "browser", "energy", "sharing", "startup"};

// The trailing number makes every name unique, since the word pairs repeat after 64. For example,
// 10 gives words[2] and words[1], "Sync Pixel 10".
std::string appName(std::size_t i) {
    static const char* const words[] = {"Note", "Pixel", "Sync", "Code", "Mail", "Draw", "Cloud", "Track"};
    return std::string(words[i % 8]) + " " + words[(i / 8) % 8] + " " + std::to_string(i);
}

// Builds the catalogue text and parses it on the first call only; later calls return the same
// instance.
const CaskCatalog& catalog() {
    static const CaskCatalog instance = [] {
        std::string text = "[";
        for (std::size_t i = 0; i < caskCount; ++i) {
            if (i > 0) text += ",";
            // The app artifact carries appName(i) + ".app", the file name inventory() gives an app
            // drawn from entry i, so the two can be matched. Entry 3 is "cask-3" with "Code Note
            // 3.app".
            text += R"({"token":"cask-)" + std::to_string(i) + R"(","homepage":"https://vendor)" + std::to_string(i) +
                    R"(.example","artifacts":[{"uninstall":[{"quit":"x"}]},{"app":[")" + appName(i) +
                    R"(.app"]},{"zap":[{"trash":["~/Library/x"]}]}]})";
        }
        return CaskCatalog::parse(text + "]");
    }();
    return instance;
}

// One area's payload: a handful of groups of mixed settings; `variant` moves a
// few values so that the two Macs differ.
std::string payload(std::string_view area, int variant) {
    JSONObject root;
    if (area == "dock") {
        JSONValue::Array tiles;
        for (int t = 0; t < 30; ++t) {
            // Bundle IDs run 0, 7, 14 up to 203 for variant 0 and 1, 8, 15 up to 204 for variant
            // 1, so no tile's ID is on both sides, while the labels agree.
            tiles.push_back(JSONValue::object({{"bundleID", "com.vendor.app" + std::to_string(t * 7 + variant)},
                                               {"label", appName(static_cast<std::size_t>(t))}}));
        }
        root.set("persistent-apps", JSONValue(std::move(tiles)));
        root.set("autohide", JSONValue(variant == 0));
        root.set("tilesize", JSONValue(48 + variant));
        root.set("orientation", JSONValue("bottom"));
    } else {
        for (int g = 0; g < 3; ++g) {
            JSONObject group;
            for (int k = 0; k < 12; ++k) {
                const std::string key = "Key" + std::to_string(k);
                // Adding variant flips the parity in group 1 only, so its four booleans differ
                // between the Macs. With key 4, which is 40 or 41 in every group, 7 of an area's
                // 36 settings differ.
                if (k % 3 == 0) group.set(key, JSONValue((k + variant * (g == 1)) % 2 == 0));
                else if (k % 3 == 1) group.set(key, JSONValue(k * 10 + (k == 4 ? variant : 0)));
                else group.set(key, JSONValue("value-" + std::to_string(k)));
            }
            root.set("com.apple.group" + std::to_string(g), JSONValue(std::move(group)));
        }
    }
    return CanonicalJSON::encode(JSONValue(std::move(root)));
}

// Builds one Mac from a fixed seed per variant, so every run measures the same data. Variant 0 is
// the local side and 1 the remote one.
MachineInventory inventory(std::size_t apps, int variant) {
    std::mt19937 random(static_cast<unsigned>(17 + variant));
    std::vector<AppRecord> records;
    for (std::size_t i = 0; i < apps; ++i) {
        // Each Mac has three quarters of the apps; an app on both differs in version now and then.
        if ((i + static_cast<std::size_t>(variant)) % 4 == 0) continue;
        // 3 and 7,000 share no factor, so apps get distinct entries, and so distinct names, up to
        // 7,000 apps.
        const std::size_t cask = (i * 3) % caskCount;
        const std::string name = appName(cask);
        AppSource source = i % 10 == 0 ? AppSource::appStore()
                           : i % 10 == 1 ? AppSource::homebrewCask("cask-" + std::to_string(cask))
                                         : AppSource::direct();
        // Variant 0 always ends in ".0"; variant 1 ends in ".1" for about a third of its apps. App
        // 6 is "2.0" here and may be "2.1" there.
        const std::string version = std::to_string(1 + (i % 5)) + "." + std::to_string(random() % 3 == 0 ? variant : 0);
        records.emplace_back("com.vendor.app" + std::to_string(i), name, version, AppRoot::system, name + ".app",
                             name + ".app", std::move(source), i % 17 == 0);
    }
    std::vector<BrewfileEntry> entries;
    for (std::size_t i = 0; i < toolCount; ++i) {
        // The remote side is shifted by 250, so tool250 to tool499 are on both Macs. As 250 is a
        // multiple of 5 and of 50, a shared tool has the same kind on each.
        const std::size_t n = i + (variant == 0 ? 0 : toolCount / 2);
        const std::string name = "tool" + std::to_string(n);
        if (i % 5 == 0) entries.emplace_back(BrewfileEntry::Kind::cask, name, "cask \"" + name + "\"");
        else if (i % 50 == 1) entries.emplace_back(BrewfileEntry::Kind::tap, "user/" + name, "tap \"user/" + name + "\"");
        else entries.emplace_back(BrewfileEntry::Kind::brew, name, "brew \"" + name + "\", args: [\"with-x\"]");
    }
    std::map<std::string, std::string> settings;
    for (const char* area : areaIDs) settings.emplace(area, payload(area, variant));
    // The default date, not the clock, keeps the encoded bytes the same from run to run.
    return MachineInventory(MachineID(variant == 0 ? "LOCAL" : "REMOTE"), variant == 0 ? "Here" : "There", "15.1.0",
                            "arm64", Date{}, std::move(records),
                            ToolInventory(true, HomebrewInfo("/opt/homebrew", "4.4.0"), std::move(entries)),
                            std::move(settings), {});
}

std::vector<AreaDescription> areas() {
    std::vector<AreaDescription> out;
    for (const char* area : areaIDs) out.push_back({area, area, false});
    return out;
}

// Both forms of the same two inventories: the bytes feed the decoding floor, the objects the
// comparison.
struct Pair {
    std::string localBytes;
    std::string remoteBytes;
    MachineInventory local;
    MachineInventory remote;
};

// Makes each size once and keeps it for both benchmarks. Map nodes don't move, so a returned
// reference stays valid when another size is added.
const Pair& pair(std::size_t apps) {
    static std::map<std::size_t, Pair> made;
    auto it = made.find(apps);
    if (it == made.end()) {
        MachineInventory local = inventory(apps, 0);
        MachineInventory remote = inventory(apps, 1);
        it = made.emplace(apps, Pair{local.encoded(), remote.encoded(), local, remote}).first;
    }
    return it->second;
}

// Each pass takes the report over by move and returns it with its notes, so nothing may use the
// old one. Options and area descriptions are made anew per call, so their cost is measured too.
SetupReport compareAndNote(const Pair& p) {
    ComparisonOptions options;
    options.catalog = catalog();
    const auto descriptions = areas();
    SetupReport report = SetupComparison::compare(p.local, p.remote, descriptions, options,
                                                  SetupComparison::settingsDiff({}));
    report = DockNotes::annotate(std::move(report), p.remote);
    report = SystemNotes::annotate(std::move(report));
    report = ModuleNotes::annotate(std::move(report), {});
    return FormatNotes::annotate(std::move(report), 15);
}

void BM_DecodeBothInventories(benchmark::State& state) {
    const Pair& p = pair(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(MachineInventory::decode(p.localBytes));
        benchmark::DoNotOptimize(MachineInventory::decode(p.remoteBytes));
    }
    state.counters["bytes"] = static_cast<double>(p.localBytes.size() + p.remoteBytes.size());
}

void BM_Compare(benchmark::State& state) {
    const Pair& p = pair(static_cast<std::size_t>(state.range(0)));
    // Parses the catalogue before timing starts; otherwise the first iteration would pay for it.
    catalog();
    std::size_t missing = 0;
    for (auto _ : state) {
        const SetupReport report = compareAndNote(p);
        missing = report.missingApps.size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["missingApps"] = static_cast<double>(missing);
}

// Both benchmarks take the same sizes, so each comparison time can be read against the decoding
// time for the same inventories.
BENCHMARK(BM_DecodeBothInventories)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compare)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
