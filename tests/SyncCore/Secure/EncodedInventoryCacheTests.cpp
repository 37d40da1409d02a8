/*
 * Tests a cache that keeps the encoded bytes of an inventory and hands them out through shared
 * pointers. An inventory equal to the one before gets the very same buffer, and a changed one is
 * encoded afresh. Buffers already handed out must stay intact when the cache moves on, and
 * concurrent callers must each receive the bytes for their own argument. The tests use an
 * inventory encoded directly as the reference.
 */
#include "SyncCore/Secure/EncodedInventoryCache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

// Builds a separate object on every call, so a cache hit between two calls can come only from
// comparing contents, not addresses.
MachineInventory baseInventory() {
    const Date at{std::chrono::seconds(1'767'225'600)};
    return MachineInventory(
        MachineID("A1B2C3D4-0000-4000-8000-00000000000A"), "Studio", "15.4", "arm64", at,
        {AppRecord("com.example.Editor", "Editor", "2.1", AppRoot::system, "Editor.app", "Editor.app",
                   AppSource::homebrewCask("editor"), false)},
        ToolInventory(true, HomebrewInfo("/opt/homebrew", "4.4.0"),
                      {BrewfileEntry(BrewfileEntry::Kind::brew, "jq", "brew \"jq\"")}),
        {{"dock", R"({"autohide":true,"tilesize":48})"}, {"finder", R"({"ShowPathbar":true})"}},
        {"couldn't read Displays"});
}

TEST(EncodedInventoryCache, AnUnchangedInventoryReusesItsBytes) {
    EncodedInventoryCache cache;
    const auto first = cache.encoded(baseInventory());
    const auto second = cache.encoded(baseInventory());
    EXPECT_EQ(*first, baseInventory().encoded());
    // Comparing addresses proves reuse, which equal text wouldn't. Since `first` keeps its buffer
    // alive, a new buffer can't happen to land at the same address.
    EXPECT_EQ(first.get(), second.get());

    // One capture handed in again, and an equal capture made apart from it.
    const auto capture = std::make_shared<const MachineInventory>(baseInventory());
    const auto fromCapture = cache.encoded(capture);
    EXPECT_EQ(fromCapture.get(), first.get());
    EXPECT_EQ(cache.encoded(capture).get(), first.get());
    EXPECT_EQ(cache.encoded(std::make_shared<const MachineInventory>(baseInventory())).get(), first.get());
}

// Any one member changed, however small the change, is written afresh: the
// bytes served are always those of the inventory handed in.
TEST(EncodedInventoryCache, AnyChangeIsWrittenAfresh) {
    // Each entry changes one member of a copy. In the payload case, index 12 is the 't' of true,
    // so the length stays the same and only a comparison of the content can notice it.
    const std::vector<std::pair<std::string, std::function<void(MachineInventory&)>>> changes = {
        {"name", [](MachineInventory& m) { m.machineName = "Studio 2"; }},
        {"os version", [](MachineInventory& m) { m.osVersion = "15.5"; }},
        {"capture time", [](MachineInventory& m) { m.capturedAt += std::chrono::seconds(1); }},
        {"capture time below a second", [](MachineInventory& m) { m.capturedAt += std::chrono::milliseconds(1); }},
        {"app version", [](MachineInventory& m) { m.apps[0].version = "2.2"; }},
        {"app removed", [](MachineInventory& m) { m.apps.clear(); }},
        {"tool", [](MachineInventory& m) { m.tools.entries[0].line = "brew \"jq\", link: true"; }},
        {"one byte of a payload", [](MachineInventory& m) { m.settings["dock"][12] = 'f'; }},
        {"area added", [](MachineInventory& m) { m.settings["mouse"] = "{}"; }},
        {"warning", [](MachineInventory& m) { m.warnings.clear(); }},
        {"format version", [](MachineInventory& m) { m.formatVersion.reset(); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // A new cache for each change keeps one case from being answered with bytes left by
        // another.
        EncodedInventoryCache cache;
        const auto before = cache.encoded(baseInventory());
        MachineInventory changed = baseInventory();
        change(changed);
        const auto after = cache.encoded(changed);
        // Checked against a direct encoding, not for being different from `before`, so the test
        // makes no claim that every change shows in the bytes.
        EXPECT_EQ(*after, changed.encoded());
        EXPECT_EQ(*before, baseInventory().encoded()) << "bytes already handed out stay as they were";
        // And back again: the earlier inventory is not served the changed bytes.
        EXPECT_EQ(*cache.encoded(baseInventory()), baseInventory().encoded());
    }
}

TEST(EncodedInventoryCache, ConcurrentCallersEachGetTheBytesOfTheirOwnInventory) {
    EncodedInventoryCache cache;
    MachineInventory other = baseInventory();
    other.machineName = "Laptop";
    const std::string expectedBase = baseInventory().encoded();
    const std::string expectedOther = other.encoded();
    std::vector<std::thread> threads;
    // One slot per thread lets the threads count without a lock, as distinct ints in a vector may
    // be written at the same time.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Neighbouring threads start on opposite inventories and each alternates: at i =
                // 0, thread 0 asks for the other one and thread 1 for the base. This keeps the
                // cache switching under contention.
                const bool useOther = (t + i) % 2 == 0;
                const auto bytes = cache.encoded(useOther ? other : baseInventory());
                if (*bytes != (useOther ? expectedOther : expectedBase)) ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    // Joining comes first, so the counts are final when read and the locals captured by reference
    // outlive the threads.
    for (auto& thread : threads) thread.join();
    for (int count : wrong) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace quillmere
