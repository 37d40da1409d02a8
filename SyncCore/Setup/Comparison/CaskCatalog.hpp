#pragma once

#include "SyncCore/Setup/URLFetch.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmere {

// Homebrew's public list of casks, indexed by the file names of the app bundles
// each cask installs: which cask brings an app, and where its developer's site
// is. An immutable value; copies share one index.
class CaskCatalog {
public:
    struct Entry {
        std::string token;
        std::optional<std::string> homepage;
        std::vector<std::string> appNames;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Modification times of the cache file, at the file system's precision.
    using FileDate = std::chrono::sys_time<std::chrono::nanoseconds>;

    // Where the catalogue is downloaded from; a setting, like every outside host.
    static constexpr std::string_view defaultCatalogURL = "https://formulae.brew.sh/api/cask.json";
    // A download (or a cache file) larger than this is refused.
    static constexpr std::size_t maxBytes = std::size_t{256} << 20;
    // A cache younger than this is used without downloading.
    static constexpr std::chrono::seconds freshFor{86400};

    explicit CaskCatalog(std::vector<Entry> entries = {});

    // The entry indexed under the file name (".app" included), in any letter case.
    const Entry* entry(std::string_view appFileName) const;
    // The number of casks the catalogue was built from, whether or not they name an app.
    std::size_t count() const { return data_->count; }
    const std::unordered_map<std::string, std::size_t>& byFileName() const { return data_->byFileName; }
    const std::vector<Entry>& entries() const { return data_->entries; }

    // Never fails: bytes that are not a JSON array give an empty catalogue.
    static CaskCatalog parse(std::string_view bytes);

    static std::filesystem::path cacheURL(const std::filesystem::path& support);

    // The catalogue for a comparison: the cache while it is less than a day old,
    // else a download with more than `minimumEntries` casks (which then replaces
    // the cache), else the cache of any age, else nothing. Never fails.
    static std::optional<CaskCatalog> load(const std::filesystem::path& support, const URLFetch& fetch,
                                           std::chrono::system_clock::time_point now, std::size_t minimumEntries,
                                           const std::string& catalogURL = std::string(defaultCatalogURL));

    // The live fetch: 15 s time-out, at most `maxBytes`, only status 200 counts.
    static std::string urlSessionFetch(const std::string& url);

    // Parsed catalogues per cache file and modification time, for the process.
    class Memo {
    public:
        std::optional<CaskCatalog> catalog(const std::filesystem::path& path, FileDate modified) const;
        void store(const std::filesystem::path& path, FileDate modified, CaskCatalog catalog);

    private:
        mutable std::mutex mutex_;
        std::map<std::filesystem::path, std::pair<FileDate, CaskCatalog>> entries_;
    };
    static Memo& memo();

private:
    struct Data {
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::size_t> byFileName;
        std::size_t count = 0;
    };
    std::shared_ptr<const Data> data_;
};

}  // namespace quillmere
