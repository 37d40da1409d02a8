// Throughput of the core model's byte work, side by side with well-known
// libraries on the same input in one run:
//   - the canonical JSON reader against RapidJSON (strict: UTF-8 checked,
//     correctly rounded doubles; and its fast defaults), nlohmann-json and
//     simdjson's DOM parser, and the canonical writer against RapidJSON's Writer
//     and nlohmann-json's dump, on three shapes: a 2 KB sync document, a 100 KB
//     settings-like document and a 10 MB document with many non-ASCII keys and
//     numbers. Each decode also reports the heap its tree holds per byte of text
//     (malloc's own count of bytes in use, so both sides pay their overheads);
//   - SHA256 on 1 MB against OpenSSL's SHA-256 through EVP, through the path
//     digest() picks (named in the context) and through every path this
//     processor runs.
//
// Times are the thread's CPU time; run with repetitions (scripts/bench.sh does)
// for the best and median of each case, which scripts/bench-ratios.py sets side
// by side.
//
// OpenSSL picks SHA-NI code on processors that have the SHA extensions. To
// compare against OpenSSL's generic code there, mask the extensions through
// OpenSSL's capability override (bit 29 of CPUID leaf 7 EBX):
//
//   OPENSSL_ia32cap=':~0x20000000' ./bench_CoreModel --benchmark_filter=SHA256

#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SHA256.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <new>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <array>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace quillmere;

// ---------------------------------------------------------------------------
// The document: preference domains holding the kinds of values settings have
// (flags, sizes, ratios, names, paths, bundle identifiers, lists of records,
// nested dictionaries), keys in no particular order, no whitespace. Built from
// a fixed seed so every run measures the same bytes.

class SettingsDocument {
public:
    static std::string make(std::size_t targetBytes) {
        SettingsDocument document;
        return document.build(targetBytes);
    }

private:
    std::string build(std::size_t targetBytes) {
        out_ += '{';
        for (int domain = 0; out_.size() < targetBytes; ++domain) {
            if (domain > 0) out_ += ',';
            key("com." + pick(vendors_) + "." + pick(apps_) + "." + std::to_string(domain));
            domainObject(0);
        }
        out_ += '}';
        return out_;
    }

    void domainObject(int depth) {
        out_ += '{';
        const int count = 6 + static_cast<int>(random_() % 14);
        for (int i = 0; i < count; ++i) {
            if (i > 0) out_ += ',';
            key(pick(prefixes_) + pick(nouns_) + pick(suffixes_) + (i % 3 == 0 ? std::to_string(i) : ""));
            value(depth);
        }
        out_ += '}';
    }

    void value(int depth) {
        switch (random_() % 16) {
        case 0:
        case 1:
        case 2: out_ += random_() % 2 ? "true" : "false"; break;
        case 3:
        case 4:
        case 5: out_ += std::to_string(static_cast<std::int64_t>(random_() % 4096) - 64); break;
        case 6: out_ += std::to_string(static_cast<std::int64_t>(random_() >> 1)); break;  // dates, identifiers
        case 7:
        case 8: {  // ratios and positions as people set them
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(random_() % 4),
                          static_cast<double>(random_() % 100000) / 97.0);
            out_ += buffer;
            break;
        }
        case 9: {  // full-precision doubles, as computed values are stored
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.17g", std::ldexp(static_cast<double>(random_() >> 11), -40));
            out_ += buffer;
            break;
        }
        case 10:
        case 11: string(pick(words_) + " " + pick(words_)); break;
        case 12: string("/Users/shared/Library/" + pick(apps_) + "/" + pick(nouns_) + ".plist"); break;
        case 13: string("com." + pick(vendors_) + "." + pick(apps_)); break;
        case 14:
            if (depth < 3) {
                array(depth + 1);
            } else {
                out_ += "null";
            }
            break;
        default:
            if (depth < 3) {
                domainObject(depth + 1);
            } else {
                string(pick(words_));
            }
            break;
        }
    }

    void array(int depth) {
        out_ += '[';
        const int count = static_cast<int>(random_() % 8);
        for (int i = 0; i < count; ++i) {
            if (i > 0) out_ += ',';
            if (random_() % 3 == 0) {
                value(depth);
            } else {  // a record, like a Dock tile or a recent item
                out_ += "{\"tile-type\":";
                string(pick(nouns_) + "-tile");
                out_ += ",\"GUID\":" + std::to_string(random_() % 4000000000ULL) + ",\"tile-data\":{\"file-label\":";
                string(pick(apps_));
                out_ += ",\"bundle-identifier\":";
                string("com." + pick(vendors_) + "." + pick(apps_));
                out_ += ",\"file-mod-date\":" + std::to_string(3600000000ULL + random_() % 100000000ULL) +
                        ",\"dock-extra\":" + (random_() % 2 ? "true" : "false") + "}}";
            }
        }
        out_ += ']';
    }

    void key(const std::string& text) {
        string(text);
        out_ += ':';
    }

    void string(const std::string& text) {
        out_ += '"';
        out_ += text;
        out_ += '"';
    }

    template <std::size_t N>
    const std::string& pick(const std::array<std::string, N>& list) {
        return list[random_() % N];
    }

    std::mt19937_64 random_{0x5E771265};
    std::string out_;

    const std::array<std::string, 6> vendors_{"apple", "google", "microsoft", "jetbrains", "mozilla", "adobe"};
    const std::array<std::string, 10> apps_{"dock", "finder", "Safari", "Terminal", "TextEdit",
                                            "Xcode", "Mail", "Preview", "Music", "Notes"};
    const std::array<std::string, 8> prefixes_{"Apple", "NS", "Show", "Default", "", "com.apple.", "Auto", "Last"};
    const std::array<std::string, 12> nouns_{"Window",  "Sidebar", "Toolbar", "Font",     "Tab",    "Panel",
                                             "Keyboard", "Trackpad", "Display", "Location", "Search", "Preview"};
    const std::array<std::string, 8> suffixes_{"Enabled", "Size", "Mode", "State", "Frame", "Position", "Style", ""};
    const std::array<std::string, 12> words_{"Helvetica", "Menlo",  "Untitled", "Documents", "Downloads", "Desktop",
                                             "Caf\xC3\xA9", "Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC",
                                             "Bl\xC3\xA5", "SF Pro", "Monaco"};
};

// A document with many non-ASCII keys (as preference domains in other
// languages and file names hold) and many numbers, in no particular key order.
class NonASCIIDocument {
public:
    static std::string make(std::size_t targetBytes) {
        NonASCIIDocument document;
        return document.build(targetBytes);
    }

private:
    std::string build(std::size_t targetBytes) {
        out_ += '{';
        for (int group = 0; out_.size() < targetBytes; ++group) {
            if (group > 0) out_ += ',';
            out_ += '"' + pick(words_) + "-" + std::to_string(group) + "\":";
            object(0);
        }
        out_ += '}';
        return out_;
    }

    void object(int depth) {
        out_ += '{';
        const int count = 8 + static_cast<int>(random_() % 24);
        for (int i = 0; i < count; ++i) {
            if (i > 0) out_ += ',';
            out_ += '"' + pick(words_) + pick(suffixes_) + std::to_string(random_() % 100) + "\":";
            switch (random_() % 8) {
            case 0:
            case 1: out_ += std::to_string(static_cast<std::int64_t>(random_() % 100000) - 500); break;
            case 2: out_ += std::to_string(static_cast<std::int64_t>(random_() >> 2)); break;
            case 3:
            case 4: {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.17g",
                              std::ldexp(static_cast<double>(random_() >> 11), -static_cast<int>(random_() % 60)));
                out_ += buffer;
                break;
            }
            case 5: out_ += '"' + pick(words_) + ' ' + pick(words_) + '"'; break;
            case 6:
                if (depth < 2) {
                    object(depth + 1);
                } else {
                    out_ += random_() % 2 ? "true" : "null";
                }
                break;
            default: {
                out_ += '[';
                const int n = static_cast<int>(random_() % 6);
                for (int k = 0; k < n; ++k) {
                    if (k > 0) out_ += ',';
                    char buffer[32];
                    std::snprintf(buffer, sizeof buffer, "%.6g", static_cast<double>(random_() % 1000000) / 1000.0);
                    out_ += buffer;
                }
                out_ += ']';
                break;
            }
            }
        }
        out_ += '}';
    }

    template <std::size_t N>
    const std::string& pick(const std::array<std::string, N>& list) {
        return list[random_() % N];
    }

    std::mt19937_64 random_{0xE5C0DE};
    std::string out_;
    const std::array<std::string, 16> words_{
        "Gr\xC3\xB6\xC3\x9F" "e",           "Schriftart",        "\xC3\xA9t\xC3\xA9",      "caf\xC3\xA9",
        "\xE5\x90\x8D\xE5\x89\x8D",         "\xE8\xA8\xAD\xE5\xAE\x9A", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
        "\xC3\x84rger",                     "Fen\xC3\xAAtre",    "\xD0\x9E\xD0\xBA\xD0\xBD\xD0\xBE",  "na\xC3\xAFve",
        "\xED\x99\x94\xEB\xA9\xB4",         "Bl\xC3\xA5",        "se\xC3\xB1" "al",          "\xC5\xBC\xC3\xB3\xC5\x82w",
        "Dock"};
    const std::array<std::string, 6> suffixes_{"", "_Gr\xC3\xB6\xC3\x9F" "e", ".\xC3\xA9tat", "Modus", "_\xE5\x80\xA4", "."};
};

// A sync document as the cloud folder holds one: a settings payload of about
// 2 KB with its hash, item, version vector and writer, in canonical form.
std::string makeSnapshotDocument() {
    std::string payload = CanonicalJSON::encode(CanonicalJSON::decode(SettingsDocument::make(1600)));
    const std::string hash = SHA256::hex(payload);
    return R"({"hash":")" + hash + R"(","item":"dock","payload":)" + payload +
           R"(,"vector":{"MAC-5A1D3C2B-8E4F-4A6B-9C0D-1E2F3A4B5C6D":7,"MAC-9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A":3},)"
           R"("writtenAt":"2026-12-16T11:00:00.000Z","writtenBy":"MAC-5A1D3C2B-8E4F-4A6B-9C0D-1E2F3A4B5C6D"})";
}

// Settings payloads carried as JSON text inside strings, as sync documents
// and inventories carry them: dense with escaped quotation marks, with the
// payloads' non-ASCII names among them.
std::string makeEscapedPayloadsDocument(std::size_t targetBytes) {
    std::string out = "{";
    for (int part = 0; out.size() < targetBytes; ++part) {
        if (part > 0) out += ',';
        out += "\"payload-" + std::to_string(part) + "\":";
        out += CanonicalJSON::encode(JSONValue(SettingsDocument::make(16 * 1024 + 512 * static_cast<std::size_t>(part % 7))));
    }
    out += '}';
    return out;
}

struct Shape {
    const char* name;
    std::function<std::string()> make;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all{
        {"Snapshot2KB", makeSnapshotDocument},
        {"Settings100KB", [] { return SettingsDocument::make(100 * 1024); }},
        {"NonASCII10MB", [] { return NonASCIIDocument::make(10 * 1024 * 1024); }},
        {"EscapedPayloads1MB", [] { return makeEscapedPayloadsDocument(1024 * 1024); }},
    };
    return all;
}

const std::string& text(const Shape& shape) {
    static std::map<std::string, std::string> texts;
    auto& slot = texts[shape.name];
    if (slot.empty()) slot = shape.make();
    return slot;
}


// The heap a decoded tree holds: every block taken through operator new on
// this thread while counting, at the size malloc really gave it, less what was
// given back. RapidJSON takes its blocks from malloc through its own pool and
// reports that pool's size itself.
thread_local bool counting = false;
thread_local long long heldBytes = 0;

class HeapCount {
public:
    HeapCount() {
        heldBytes = 0;
        counting = true;
    }
    ~HeapCount() { counting = false; }
    std::size_t held() const { return static_cast<std::size_t>(std::max(0LL, heldBytes)); }
};

void reportTree(benchmark::State& state, std::size_t treeBytes, std::size_t textBytes) {
    state.counters["tree_per_text"] = static_cast<double>(treeBytes) / static_cast<double>(textBytes);
}

void setBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// ---------------------------------------------------------------------------
// Decode

void decodeQuillmere(benchmark::State& state, const Shape& shape) {
    const std::string& input = text(shape);
    for (auto _ : state) {
        JSONValue value = CanonicalJSON::decode(input);
        benchmark::DoNotOptimize(value);
    }
    setBytes(state, input.size());
    HeapCount count;
    const JSONValue kept = CanonicalJSON::decode(input);
    reportTree(state, count.held(), input.size());
}

template <unsigned Flags>
void decodeRapidJSON(benchmark::State& state, const Shape& shape) {
    const std::string& input = text(shape);
    for (auto _ : state) {
        rapidjson::Document value;
        value.Parse<Flags>(input.data(), input.size());
        if (value.HasParseError()) state.SkipWithError(rapidjson::GetParseError_En(value.GetParseError()));
        benchmark::DoNotOptimize(value);
    }
    setBytes(state, input.size());
    rapidjson::Document kept;
    kept.Parse<Flags>(input.data(), input.size());
    reportTree(state, kept.GetAllocator().Capacity(), input.size());
}

void decodeNlohmann(benchmark::State& state, const Shape& shape) {
    const std::string& input = text(shape);
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(input);
        benchmark::DoNotOptimize(value);
    }
    setBytes(state, input.size());
    HeapCount count;
    const nlohmann::json kept = nlohmann::json::parse(input);
    reportTree(state, count.held(), input.size());
}

// simdjson's DOM parser, reused between documents as its documentation asks;
// it checks UTF-8 and rounds doubles correctly.
void decodeSimdjson(benchmark::State& state, const Shape& shape) {
    const std::string& input = text(shape);
    const simdjson::padded_string padded(input);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element value;
        if (parser.parse(padded).get(value) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson parse failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    setBytes(state, input.size());
}

// ---------------------------------------------------------------------------
// Encode

void encodeQuillmere(benchmark::State& state, const Shape& shape) {
    const JSONValue value = CanonicalJSON::decode(text(shape));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string encoded = CanonicalJSON::encode(value);
        bytes = encoded.size();
        benchmark::DoNotOptimize(encoded);
    }
    setBytes(state, bytes);
}

void encodeRapidJSON(benchmark::State& state, const Shape& shape) {
    rapidjson::Document value;
    value.Parse<rapidjson::kParseFullPrecisionFlag>(text(shape).data(), text(shape).size());
    std::size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    setBytes(state, bytes);
}

void encodeNlohmann(benchmark::State& state, const Shape& shape) {
    const nlohmann::json value = nlohmann::json::parse(text(shape));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string encoded = value.dump();
        bytes = encoded.size();
        benchmark::DoNotOptimize(encoded);
    }
    setBytes(state, bytes);
}

// ---------------------------------------------------------------------------
// SHA-256 of 1 MB, hex digest included on both sides

const std::string& megabyte() {
    static const std::string bytes = [] {
        std::mt19937_64 random(0x5A256);
        std::string out(1024 * 1024, '\0');
        for (char& c : out) c = static_cast<char>(random() & 0xFF);
        return out;
    }();
    return bytes;
}

void sha256Quillmere(benchmark::State& state) {
    const std::string& input = megabyte();
    for (auto _ : state) {
        std::string digest = SHA256::hex(input);
        benchmark::DoNotOptimize(digest);
    }
    state.SetLabel(SHA256::pathName(SHA256::selectedPath()));
    setBytes(state, input.size());
}

void sha256Path(benchmark::State& state, SHA256::Path path) {
    const std::string& input = megabyte();
    for (auto _ : state) {
        SHA256::Digest digest = SHA256::digest(input, path);
        benchmark::DoNotOptimize(digest);
    }
    setBytes(state, input.size());
}

void sha256OpenSSL(benchmark::State& state) {
    const std::string& input = megabyte();
    // Fetched once, as a long-running caller would; implicit fetching per call
    // would charge OpenSSL's provider lookup to every digest.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!md || !context) throw std::runtime_error("OpenSSL SHA-256 is unavailable");
    static constexpr char hexDigits[] = "0123456789abcdef";
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!EVP_DigestInit_ex2(context, md, nullptr) || !EVP_DigestUpdate(context, input.data(), input.size()) ||
            !EVP_DigestFinal_ex(context, digest, &length)) {
            state.SkipWithError("EVP digest failed");
            break;
        }
        std::string hex(length * 2, '0');
        for (unsigned int i = 0; i < length; ++i) {
            hex[2 * i] = hexDigits[digest[i] >> 4];
            hex[2 * i + 1] = hexDigits[digest[i] & 0xF];
        }
        benchmark::DoNotOptimize(hex);
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md);
    setBytes(state, input.size());
}

double best(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

void registerAll() {
    const auto add = [](const std::string& name, auto&& function) {
        benchmark::RegisterBenchmark(name.c_str(), std::forward<decltype(function)>(function))
            ->ComputeStatistics("best", best)
            ->Unit(benchmark::kMicrosecond);
    };
    constexpr unsigned strict = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
    for (const Shape& shape : shapes()) {
        const std::string decode = std::string("Decode/") + shape.name + "/";
        add(decode + "Quillmere", [&shape](benchmark::State& s) { decodeQuillmere(s, shape); });
        add(decode + "RapidJSONStrict", [&shape](benchmark::State& s) { decodeRapidJSON<strict>(s, shape); });
        add(decode + "RapidJSON", [&shape](benchmark::State& s) {
            decodeRapidJSON<rapidjson::kParseDefaultFlags>(s, shape);
        });
        add(decode + "Nlohmann", [&shape](benchmark::State& s) { decodeNlohmann(s, shape); });
        add(decode + "Simdjson", [&shape](benchmark::State& s) { decodeSimdjson(s, shape); });
        const std::string encode = std::string("Encode/") + shape.name + "/";
        add(encode + "Quillmere", [&shape](benchmark::State& s) { encodeQuillmere(s, shape); });
        add(encode + "RapidJSON", [&shape](benchmark::State& s) { encodeRapidJSON(s, shape); });
        add(encode + "Nlohmann", [&shape](benchmark::State& s) { encodeNlohmann(s, shape); });
    }
    add("SHA256/1MB/Quillmere", sha256Quillmere);
    for (const SHA256::Path path : SHA256::availablePaths()) {
        add(std::string("SHA256/1MB/Quillmere-") + SHA256::pathName(path),
            [path](benchmark::State& s) { sha256Path(s, path); });
    }
    add("SHA256/1MB/OpenSSL", sha256OpenSSL);
}

bool processorHasSHAExtensions() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return (ebx >> 29) & 1;
#endif
    return false;
}

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    if (counting) heldBytes += static_cast<long long>(malloc_usable_size(block));
    return block;
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    if (block && counting) heldBytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    if (block && counting) heldBytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char* override = std::getenv("OPENSSL_ia32cap");
    for (const Shape& shape : shapes()) {
        benchmark::AddCustomContext(std::string("bytes_") + shape.name, std::to_string(text(shape).size()));
    }
    benchmark::AddCustomContext("cpu_sha_extensions", processorHasSHAExtensions() ? "yes" : "no");
    benchmark::AddCustomContext("sha256_path", SHA256::pathName(SHA256::selectedPath()));
    registerAll();
    benchmark::AddCustomContext("OPENSSL_ia32cap", override ? override : "(unset)");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
