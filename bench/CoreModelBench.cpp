// Throughput of the core model's byte work, side by side with well-known
// libraries on the same input in one run:
//   - canonical JSON reader and writer against RapidJSON (DOM parse, Writer) and
//     nlohmann-json (parse, dump), on a ~100 KB settings-like document;
//   - SHA256::hex against OpenSSL's SHA-256 through EVP.
//
// OpenSSL picks SHA-NI code on processors that have the SHA extensions, which
// our SHA-256 does not use. To compare against OpenSSL's generic (SIMD, no
// SHA-NI) code there, run the program a second time with the extensions masked
// through OpenSSL's capability override. The SHA extension flag is bit 29 of
// CPUID leaf 7 EBX, which OpenSSL takes as the low word of the second value
// after the colon:
//
//   OPENSSL_ia32cap=':~0x20000000' ./bench_CoreModel --benchmark_filter=SHA256
//
// The run's context shows whether the processor has the extensions and what
// override was in force.

#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SHA256.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

const std::string& document() {
    static const std::string text = SettingsDocument::make(100 * 1024);
    return text;
}

// ---------------------------------------------------------------------------
// Canonical JSON against RapidJSON and nlohmann-json

void BM_Decode_Quillmere(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        JSONValue value = CanonicalJSON::decode(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Decode_Quillmere);

// Input that already is canonical (keys in order, each once), as our own files are.
void BM_Decode_Quillmere_CanonicalInput(benchmark::State& state) {
    const std::string text = CanonicalJSON::encode(CanonicalJSON::decode(document()));
    for (auto _ : state) {
        JSONValue value = CanonicalJSON::decode(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Decode_Quillmere_CanonicalInput);

// RapidJSON's defaults: no UTF-8 check, fast but not always correctly rounded doubles.
void BM_Decode_RapidJSON(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        rapidjson::Document value;
        value.Parse(text.data(), text.size());
        if (value.HasParseError()) state.SkipWithError(rapidjson::GetParseError_En(value.GetParseError()));
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Decode_RapidJSON);

// RapidJSON doing the checks our reader does: UTF-8 validation, correctly rounded doubles.
void BM_Decode_RapidJSON_Strict(benchmark::State& state) {
    const std::string& text = document();
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
    for (auto _ : state) {
        rapidjson::Document value;
        value.Parse<flags>(text.data(), text.size());
        if (value.HasParseError()) state.SkipWithError(rapidjson::GetParseError_En(value.GetParseError()));
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Decode_RapidJSON_Strict);

void BM_Decode_NlohmannJSON(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Decode_NlohmannJSON);

void BM_Encode_Quillmere(benchmark::State& state) {
    const JSONValue value = CanonicalJSON::decode(document());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = CanonicalJSON::encode(value);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Encode_Quillmere);

void BM_Encode_RapidJSON(benchmark::State& state) {
    rapidjson::Document value;
    value.Parse(document().data(), document().size());
    std::size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Encode_RapidJSON);

void BM_Encode_NlohmannJSON(benchmark::State& state) {
    const nlohmann::json value = nlohmann::json::parse(document());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Encode_NlohmannJSON);

// ---------------------------------------------------------------------------
// SHA-256 of the canonical text, hex digest included on both sides

const std::string& canonicalText() {
    static const std::string text = CanonicalJSON::encode(CanonicalJSON::decode(document()));
    return text;
}

void BM_SHA256_Quillmere(benchmark::State& state) {
    const std::string& text = canonicalText();
    for (auto _ : state) {
        std::string digest = SHA256::hex(text);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SHA256_Quillmere);

void BM_SHA256_OpenSSL(benchmark::State& state) {
    const std::string& text = canonicalText();
    // Fetched once, as a long-running caller would; implicit fetching per call
    // would charge OpenSSL's provider lookup to every digest.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!md || !context) throw std::runtime_error("OpenSSL SHA-256 is unavailable");
    static constexpr char hexDigits[] = "0123456789abcdef";
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!EVP_DigestInit_ex2(context, md, nullptr) || !EVP_DigestUpdate(context, text.data(), text.size()) ||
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SHA256_OpenSSL);

bool processorHasSHAExtensions() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return (ebx >> 29) & 1;
#endif
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char* override = std::getenv("OPENSSL_ia32cap");
    benchmark::AddCustomContext("document_bytes", std::to_string(document().size()));
    benchmark::AddCustomContext("canonical_bytes", std::to_string(canonicalText().size()));
    benchmark::AddCustomContext("cpu_sha_extensions", processorHasSHAExtensions() ? "yes" : "no");
    benchmark::AddCustomContext("OPENSSL_ia32cap", override ? override : "(unset)");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
