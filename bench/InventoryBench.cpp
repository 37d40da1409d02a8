// Cost of capturing a machine inventory, beside its floor.
//
// The tree: 500 generated app bundles (half XML, half binary Info.plists of a
// realistic size; some in vendor folders, some with App Store receipts or
// installer folders), and a 300-line Brewfile that the Homebrew stand-in below
// prints (answered from memory, so that child processes don't drown the
// measurement). Capture runs the whole collector with no settings modules.
//
// The floor is what no scanner can skip: one stat of each bundle and a read
// and parse of each Info.plist, with the same reader. Goal: capture within
// 1.5 times the floor, per bundle.

#include "Platform/PropertyList.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"
#include "SyncCore/Setup/Inventory/InventoryCollector.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace quillmere;
namespace fs = std::filesystem;

// Sets both how many bundles are generated and the divisor of the per-bundle figures. BM_Capture
// also requires the inventory to hold exactly this many apps, so the three stay in step through
// this one constant.
constexpr int bundleCount = 500;
constexpr int brewfileLines = 300;

// Two fixed tap lines come first, so the loop starts at 2 and the text ends up with exactly
// brewfileLines lines. The remainder of i by 4 picks the kind: 2 gives a service formula, 3 a
// store app, 4 a plain formula, 5 a cask with a trailing comment.
std::string brewfileText() {
    std::string text = "tap \"homebrew/bundle\"\ntap \"homebrew/services\"\n";
    for (int i = 2; i < brewfileLines; ++i) {
        switch (i % 4) {
        case 0: text += "brew \"formula-" + std::to_string(i) + "\"\n"; break;
        case 1: text += "cask \"cask-" + std::to_string(i) + "\" # installed by hand\n"; break;
        case 2: text += "brew \"svc-" + std::to_string(i) + "\", restart_service: :changed, args: [\"a\", \"b\"]\n"; break;
        default: text += "mas \"Store App " + std::to_string(i) + "\", id: " + std::to_string(400000000 + i) + "\n"; break;
        }
    }
    return text;
}

// Starts at 1 and steps by 4 to hit the same numbers that brewfileText turns into casks (5, 9, up
// to 297). Change the switch there and this stride has to follow, or the tokens no longer match.
std::string caskJSON() {
    std::string json = R"({"formulae":[],"casks":[)";
    for (int i = 1; i < brewfileLines; i += 4) {
        if (i > 1) json += ',';
        // Cask 5 claims "App 5.app", which is also the file name Tree gives bundle 5, so cask
        // artifacts and scanned apps share names.
        json += R"({"token":"cask-)" + std::to_string(i) + R"(","artifacts":[{"app":["App )" + std::to_string(i) +
                R"(.app"]},{"zap":[]}]})";
    }
    return json + "]}";
}

class MemoryBrew final : public CommandRunner {
public:
    using CommandRunner::run;
    // The checks run from specific to general, on the executable first and then on the argument
    // list. The environment and the output handler are ignored, so output comes back only in the
    // result.
    CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                      const CommandEnvironment&, const CommandOutputHandler&) override {
        if (executable == "/usr/bin/xcode-select") return {0, "/Library/Developer/CommandLineTools\n", ""};
        if (arguments == std::vector<std::string>{"--version"}) return {0, "Homebrew 4.3.5\n", ""};
        if (arguments.size() == 4 && arguments[0] == "bundle") return {0, brewfile_, ""};
        // Catch-all: any command not matched above gets the cask JSON with a 0 status. A new kind
        // of query needs its own branch before this line.
        return {0, casks_, ""};
    }

private:
    // Both answers are built with the object, outside the timed loop, so run does not generate
    // text while being measured.
    std::string brewfile_ = brewfileText();
    std::string casks_ = caskJSON();
};

struct Tree {
    fs::path root;
    fs::path system;
    fs::path user;
    std::vector<fs::path> bundles;

    // Writes the whole tree to disk. The template is a local array because mkdtemp overwrites its
    // trailing X characters in place.
    Tree() {
        char pattern[] = "/tmp/quillmere-inventory-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        system = root / "Applications";
        user = root / "home/Applications";
        // The fixed seed makes the version strings, and so the plist sizes, the same on each run.
        std::mt19937 random(7);
        for (int i = 0; i < bundleCount; ++i) {
            // The user folder wins when both rules match: 59 fits i % 7 == 3 but goes to the user
            // folder because it ends in 9. Bundle 10 lands in "Vendor 0/App 10.app", one level
            // deeper than its neighbours.
            const bool inUser = i % 10 == 9;
            const bool inVendor = !inUser && i % 7 == 3;
            fs::path bundle = (inUser ? user : system) /
                              (inVendor ? "Vendor " + std::to_string(i % 5) + "/App " + std::to_string(i) + ".app"
                                        : "App " + std::to_string(i) + ".app");
            // Creates the missing parents too. It has to come before the plist is written, since
            // ofstream does not create directories.
            fs::create_directories(bundle / "Contents/MacOS");
            // The display name carries an invisible left-to-right mark (U+200E), so it differs
            // from the bundle name though both look alike. Elements of a braced list are evaluated
            // in order, which keeps the two random draws in a fixed sequence.
            PropertyList::Dictionary info{
                {"CFBundleIdentifier", PropertyList::string("com.example.app" + std::to_string(i))},
                {"CFBundleName", PropertyList::string("App " + std::to_string(i))},
                {"CFBundleDisplayName", PropertyList::string("App \u200E" + std::to_string(i))},
                {"CFBundleShortVersionString", PropertyList::string(std::to_string(random() % 20) + ".2.1")},
                {"CFBundleVersion", PropertyList::string(std::to_string(random()))},
                {"CFBundleExecutable", PropertyList::string("App")},
                {"CFBundlePackageType", PropertyList::string("APPL")},
                {"LSMinimumSystemVersion", PropertyList::string("12.0")},
                {"NSHumanReadableCopyright", PropertyList::string("Copyright © 2026 Example Ltd. All rights reserved.")},
                {"NSPrincipalClass", PropertyList::string("NSApplication")},
                {"LSApplicationCategoryType", PropertyList::string("public.app-category.productivity")},
                {"CFBundleSupportedPlatforms", PropertyList::array({PropertyList::string("MacOSX")})},
                {"NSHighResolutionCapable", PropertyList::boolean(true)},
                {"CFBundleDocumentTypes",
                 PropertyList::array({PropertyList::dictionary(
                     {{"CFBundleTypeName", PropertyList::string("Document")},
                      {"CFBundleTypeRole", PropertyList::string("Editor")},
                      {"LSItemContentTypes", PropertyList::array({PropertyList::string("public.plain-text")})}})})},
            };
            const PropertyList plist = PropertyList::dictionary(std::move(info));
            // The temporary stream is flushed and closed at the end of this statement, so the
            // plist is complete on disk before the loop goes on.
            std::ofstream(bundle / "Contents/Info.plist", std::ios::binary)
                << (i % 2 == 0 ? plist.xmlData() : plist.binaryData());
            if (i % 11 == 0) {
                fs::create_directories(bundle / "Contents/_MASReceipt");
                std::ofstream(bundle / "Contents/_MASReceipt/receipt") << "receipt";
            }
            if (i % 13 == 0) fs::create_directories(bundle / "Contents/Library/LaunchServices");
            bundles.push_back(bundle);
        }
    }
    ~Tree() {
        // The error_code overload keeps a failed removal from throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Built on the first call and removed at normal exit. The library may call a benchmark function
// several times while settling on an iteration count, and the shared instance spares rebuilding
// the tree each time. Callers fetch it before their timed loop, so building it is not measured.
Tree& tree() {
    static Tree shared;
    return shared;
}

void BM_Capture(benchmark::State& state) {
    Tree& t = tree();
    // The scanner is pointed at the generated folders instead of the machine's own. The predicate
    // accepts any path, so the brew path passes it without Homebrew installed, and the clock
    // returns a constant date.
    const InventoryCollector collector(MachineID("BENCH"), "Bench", {}, AppScanner(t.system, t.user),
                                       ToolInspector(std::make_shared<MemoryBrew>(), {"/opt/homebrew/bin/brew"},
                                                     [](const std::string&) { return true; }),
                                       [] { return Date{}; });
    std::size_t apps = 0;
    for (auto _ : state) {
        const MachineInventory inventory = collector.collect();
        apps = inventory.apps.size();
        benchmark::DoNotOptimize(inventory.apps.data());
    }
    // Checks the last pass only, after timing. A count other than 500 marks the run as an error,
    // so a scan that skips work can't pass for a fast one.
    if (apps != static_cast<std::size_t>(bundleCount)) state.SkipWithError("capture missed bundles");
    state.SetItemsProcessed(state.iterations() * bundleCount);
    // kIsRate divides the bundle total by the measured time and kInvert flips that into time per
    // bundle: a 10 ms pass over 500 bundles comes to 20 µs each.
    state.counters["ns_per_bundle"] = benchmark::Counter(static_cast<double>(state.iterations() * bundleCount),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

// What capture costs without the Homebrew stand-in and the collector: the scan alone.
void BM_ScanOnly(benchmark::State& state) {
    Tree& t = tree();
    const AppScanner scanner(t.system, t.user);
    for (auto _ : state) benchmark::DoNotOptimize(scanner.scan({}).apps.size());
    state.SetItemsProcessed(state.iterations() * bundleCount);
    state.counters["ns_per_bundle"] = benchmark::Counter(static_cast<double>(state.iterations() * bundleCount),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State& state) {
    Tree& t = tree();
    for (auto _ : state) {
        std::size_t parsed = 0;
        for (const fs::path& bundle : t.bundles) {
            struct stat info {};
            // Only success matters here; the call is made for its cost.
            if (::stat(bundle.c_str(), &info) != 0) continue;
            const fs::path plist = bundle / "Contents/Info.plist";
            const int fd = ::open(plist.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat fileInfo {};
            ::fstat(fd, &fileInfo);
            // Sized from fstat so that one allocation and one read take in the whole plist.
            std::string bytes(static_cast<std::size_t>(fileInfo.st_size), '\0');
            const ssize_t n = ::read(fd, bytes.data(), bytes.size());
            ::close(fd);
            // The n > 0 test comes first because a failed read returns -1, which would turn into a
            // huge length in the cast. The view covers just the bytes read.
            if (n > 0 && PropertyList::parse(std::string_view(bytes.data(), static_cast<std::size_t>(n)))) ++parsed;
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * bundleCount);
    state.counters["ns_per_bundle"] = benchmark::Counter(static_cast<double>(state.iterations() * bundleCount),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

void BM_BrewfileParse(benchmark::State& state) {
    const std::string text = brewfileText();
    for (auto _ : state) benchmark::DoNotOptimize(BrewfileParser::parse(text).size());
    state.SetItemsProcessed(state.iterations() * brewfileLines);
}
BENCHMARK(BM_BrewfileParse)->Unit(benchmark::kMicrosecond);

void BM_BrewfileIsSafe(benchmark::State& state) {
    // Parsed once, outside the loop, so only the per-entry check is timed. Throughput is therefore
    // counted in entries, not in Brewfile lines.
    const std::vector<BrewfileEntry> entries = BrewfileParser::parse(brewfileText());
    for (auto _ : state) {
        std::size_t safe = 0;
        for (const auto& e : entries) safe += BrewfileParser::isSafe(e) ? 1 : 0;
        // Consuming the sum stops the optimizer from dropping the calls that produced it.
        benchmark::DoNotOptimize(safe);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}
BENCHMARK(BM_BrewfileIsSafe)->Unit(benchmark::kMicrosecond);

}  // namespace

// Stays outside the unnamed namespace because it defines the program's main.
BENCHMARK_MAIN();
