// The property-list reader on what it meets: a large, Dock-like preference
// file in both forms (beside the libplist reader it replaces, for scale), and
// crafted files it must refuse in time proportional to their size — shared
// references that expand exponentially and nesting 150,000 levels deep.

#include "Platform/PropertyList.hpp"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <string>
#include <vector>

namespace {

using quillmere::PropertyList;

// About 100 KB in binary form: 400 app tiles as the Dock keeps them.
PropertyList dockLike() {
    // Built afresh on each call. The callers turn it into bytes before their timed loops, so its
    // cost stays out of the figures.
    PropertyList::Array tiles;
    for (int i = 0; i < 400; ++i) {
        const std::string name = "App " + std::to_string(i);
        // Most values carry the index, so the tiles differ. The file-mod-date integers start at
        // 3,700,000,000, beyond a signed 32-bit integer, and the fill byte of "book" wraps: tile
        // 256 gets the same 96 bytes as tile 0.
        tiles.push_back(PropertyList::dictionary({
            {"GUID", PropertyList::integer(1'000'000 + i)},
            {"tile-type", PropertyList::string("file-tile")},
            {"tile-data",
             PropertyList::dictionary({
                 {"bundle-identifier", PropertyList::string("com.example.app" + std::to_string(i))},
                 {"file-label", PropertyList::string(name)},
                 {"file-mod-date", PropertyList::integer(3'700'000'000 + i)},
                 {"file-type", PropertyList::integer(41)},
                 {"file-data", PropertyList::dictionary({
                                   {"_CFURLString", PropertyList::string("file:///Applications/" + name + ".app/")},
                                   {"_CFURLStringType", PropertyList::integer(15)},
                               })},
                 {"book", PropertyList::data(std::string(96, char(i)))},
             })},
        }));
    }
    return PropertyList::dictionary({{"persistent-apps", PropertyList::array(std::move(tiles))},
                                     {"tilesize", PropertyList::real(48)},
                                     {"autohide", PropertyList::boolean(true)}});
}

// Emits the low `width` bytes, highest first, and drops anything above them: 300 at width 2 gives
// 0x01 0x2C, but at width 1 only 0x2C. The shift is signed so that the loop can end below zero.
std::string bigEndian(std::uint64_t value, int width) {
    std::string out;
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
    return out;
}

// Arrays each holding the next one `fanOut` times (fanOut 1: plain deep nesting).
std::string chainOfArrays(int levels, int fanOut, int referenceSize) {
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    // Object i is one marker byte and its references, and object `levels` is the empty array that
    // ends the chain. With 40 levels, fan-out 2 and 1-byte references, object i starts at 8 + 3i,
    // so the last is at 128 and the offset table at 129.
    for (int i = 0; i <= levels; ++i) {
        offsets.push_back(bytes.size());
        if (i == levels) {
            bytes += char(0xA0);
            continue;
        }
        // The low four bits of an array marker hold its count, and 15 there announces a longer
        // count, so fanOut has to stay at 14 or less.
        bytes += char(0xA0 | fanOut);
        // All references name the same next object, so the file grows by a few bytes a level while
        // its expansion multiplies by fanOut. The index must fit referenceSize: 40 fits one byte,
        // 150,000 needs more than two.
        for (int j = 0; j < fanOut; ++j) bytes += bigEndian(std::uint64_t(i + 1), referenceSize);
    }
    const std::uint64_t table = bytes.size();
    for (const auto offset : offsets) bytes += bigEndian(offset, 8);
    // The 32-byte trailer: six zero bytes, the width of a table entry (8, as written above), the
    // width of a reference, then object count, root index 0 and table position.
    bytes += std::string(6, '\0') + char(8) + char(referenceSize);
    bytes += bigEndian(offsets.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return bytes;
}

void readBytes(benchmark::State& state, const std::string& bytes, bool expectValue) {
    for (auto _ : state) {
        auto value = PropertyList::parse(bytes);
        // A refusal case fails when the reader accepts its input, just as a reading case fails
        // when it gets no value.
        if (value.has_value() != expectValue) state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["bytes"] = double(bytes.size());
}

void BM_ReadBinaryDock(benchmark::State& state) { readBytes(state, dockLike().binaryData(), true); }
void BM_ReadXMLDock(benchmark::State& state) { readBytes(state, dockLike().xmlData(), true); }

void BM_LibplistReadBinaryDock(benchmark::State& state) {
    const std::string bytes = dockLike().binaryData();
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_bin(bytes.data(), std::uint32_t(bytes.size()), &root);
        benchmark::DoNotOptimize(root);
        // Freed inside the loop because our reader's value is also destroyed within each timed
        // iteration.
        plist_free(root);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void BM_LibplistReadXMLDock(benchmark::State& state) {
    const std::string bytes = dockLike().xmlData();
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_xml(bytes.data(), std::uint32_t(bytes.size()), &root);
        benchmark::DoNotOptimize(root);
        plist_free(root);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// 131 bytes that expand to 2^40 values.
void BM_RefuseExpandingReferences(benchmark::State& state) { readBytes(state, chainOfArrays(40, 2, 1), false); }
// Arrays nested 150,000 deep (about 2 MB).
void BM_RefuseDeepBinary(benchmark::State& state) { readBytes(state, chainOfArrays(150'000, 1, 4), false); }
// Each level adds 15 bytes, so the text is about 2.25 MB. The tags balance, which leaves the depth
// as the reason to refuse it.
void BM_RefuseDeepXML(benchmark::State& state) {
    std::string body;
    for (int i = 0; i < 150'000; ++i) body += "<array>";
    for (int i = 0; i < 150'000; ++i) body += "</array>";
    readBytes(state, "<?xml version=\"1.0\"?><plist>" + body + "</plist>", false);
}

BENCHMARK(BM_ReadBinaryDock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibplistReadBinaryDock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadXMLDock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibplistReadXMLDock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseExpandingReferences)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseDeepBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseDeepXML)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
