/*
 * Builds a lookup from app file name to Homebrew cask and keeps the downloaded list as a file in
 * the support folder. The load step chooses between that file and a fresh download; both routes go
 * through the parser, which collects the usable casks and hands them to the constructor to be
 * indexed. Parsed catalogues are kept in a process-wide memo keyed by file path and tagged with
 * the file's modification time, so an unchanged file is not parsed twice once it is stored there.
 */
#include "SyncCore/Setup/Comparison/CaskCatalog.hpp"

#include "Platform/FileSystem.hpp"
#include "Platform/PersistentFiles.hpp"
#include "Platform/RegularFile.hpp"
#include "SyncCore/Model/OutsideJSON.hpp"
#include "Platform/UnicodeText.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Setup/Comparison/TextOrder.hpp"

namespace quillmere {

namespace {

bool hasAt(const std::string& token) {
    return token.find('@') != std::string::npos;
}

// Trailing slashes go first, so "/Applications/Foo.app/" gives "Foo.app". A path made of slashes
// alone comes back as "/", and an empty path stays empty.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::vector<std::string> appNames(const JSONValue& cask) {
    std::vector<std::string> names;
    const JSONValue* artifacts = cask.member("artifacts");
    if (artifacts == nullptr || artifacts->arrayValue() == nullptr) return names;
    for (const JSONValue& artifact : *artifacts->arrayValue()) {
        // One artifact that is not an object voids the names of the whole cask. This is checked in
        // a pass of its own, before any name is collected, so no partial list can come out.
        if (artifact.objectValue() == nullptr) return {};
    }
    for (const JSONValue& artifact : *artifacts->arrayValue()) {
        const JSONValue* apps = artifact.member("app");
        if (apps == nullptr || apps->arrayValue() == nullptr) continue;
        // An app is either a plain string, taken as it stands, or an object whose "target" is a
        // path, cut to its last component: "Foo.app" followed by a target of
        // "/Applications/Bar.app" adds "Foo.app" and "Bar.app".
        for (const JSONValue& app : *apps->arrayValue()) {
            if (const std::string* name = app.stringValue()) {
                names.push_back(*name);
            } else if (const JSONValue* target = app.member("target")) {
                if (const std::string* text = target->stringValue()) names.push_back(lastPathComponent(*text));
            }
        }
    }
    return names;
}

std::optional<CaskCatalog::FileDate> modificationDate(const std::filesystem::path& file) {
    const auto info = FileSystem::status(file, FileSystem::Links::follow);
    if (!info) return std::nullopt;
    return CaskCatalog::FileDate(info->modified);
}

std::optional<std::string> readCache(const std::filesystem::path& file) {
    // A read that throws becomes an empty result, so the caller treats an unreadable cache like an
    // absent one.
    try {
        return RegularFile::read(file, CaskCatalog::maxBytes, RegularFile::Check::afterOpening);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The cache at its current date, from the memo or parsed afresh (and memoised).
std::optional<CaskCatalog> cached(const std::filesystem::path& file, CaskCatalog::FileDate date) {
    if (auto hit = CaskCatalog::memo().catalog(file, date)) return hit;
    std::optional<std::string> bytes = readCache(file);
    if (!bytes) return std::nullopt;
    CaskCatalog catalog = CaskCatalog::parse(*bytes);
    CaskCatalog::memo().store(file, date, catalog);
    return catalog;
}

}  // namespace

CaskCatalog::CaskCatalog(std::vector<Entry> entries) {
    auto data = std::make_shared<Data>();
    // Taken before the next line moves the vector away.
    data->count = entries.size();
    data->entries = std::move(entries);
    for (std::size_t i = 0; i < data->entries.size(); ++i) {
        const Entry& entry = data->entries[i];
        for (const std::string& name : entry.appNames) {
            // The index holds positions in the entries vector. If "foo@beta" at 0 and "foo" at 1
            // both install Foo.app, "foo.app" first maps to 0 and then moves to 1; a later cask
            // for the same app changes nothing, because the holder no longer has an "@".
            auto [it, inserted] = data->byFileName.try_emplace(UnicodeText::lowercased(name), i);
            // Among casks of one app the first wins, but a plain token beats a
            // versioned one ("foo@beta").
            if (!inserted && hasAt(data->entries[it->second].token) && !hasAt(entry.token)) it->second = i;
        }
    }
    // From here on the data is const, which is what lets copies share it without a lock.
    data_ = std::move(data);
}

const CaskCatalog::Entry* CaskCatalog::entry(std::string_view appFileName) const {
    // Lower-cased the same way as the keys in the constructor; the two must stay in step or
    // lookups miss. The returned pointer lives only as long as some copy of this catalogue does.
    const auto it = data_->byFileName.find(UnicodeText::lowercased(appFileName));
    return it == data_->byFileName.end() ? nullptr : &data_->entries[it->second];
}

CaskCatalog CaskCatalog::parse(std::string_view bytes) {
    JSONValue document;
    try {
        document = OutsideJSON::decode(bytes);
    } catch (const std::exception&) {
        return CaskCatalog();
    }
    const JSONValue::Array* casks = document.arrayValue();
    if (casks == nullptr) return CaskCatalog();
    std::vector<Entry> entries;
    entries.reserve(casks->size());
    for (const JSONValue& cask : *casks) {
        if (cask.objectValue() == nullptr) continue;
        const JSONValue* token = cask.member("token");
        // A cask without a non-empty text token is skipped on its own; the rest of the list is
        // still used.
        if (token == nullptr || token->stringValue() == nullptr || token->stringValue()->empty()) continue;
        Entry entry;
        entry.token = *token->stringValue();
        if (const JSONValue* homepage = cask.member("homepage"); homepage != nullptr && homepage->stringValue()) {
            entry.homepage = *homepage->stringValue();
        }
        // Casks that name no app are kept too, so they count towards the minimum that a download
        // must exceed.
        entry.appNames = appNames(cask);
        entries.push_back(std::move(entry));
    }
    return CaskCatalog(std::move(entries));
}

std::filesystem::path CaskCatalog::cacheURL(const std::filesystem::path& support) {
    return support / "cask-catalog.json";
}

std::optional<CaskCatalog> CaskCatalog::load(const std::filesystem::path& support, const URLFetch& fetch,
                                             std::chrono::system_clock::time_point now, std::size_t minimumEntries,
                                             const std::string& catalogURL) {
    const std::filesystem::path file = cacheURL(support);

    // A date ahead of now means the clock was set back (or the file came from
    // elsewhere); trusting it would keep an old catalogue for as long as the
    // clock is off, so it counts as stale.
    if (const auto date = modificationDate(file)) {
        const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()) -
                         date->time_since_epoch();
        // The upper bound is exclusive: a file exactly 86400 seconds old is already stale.
        if (age >= std::chrono::nanoseconds::zero() && age < freshFor) {
            // The date is read again just before the content, which narrows the gap in which a
            // replaced file could be memoised under its former date. If nothing can be read,
            // control falls through to the download.
            if (const auto again = modificationDate(file)) {
                if (auto hit = cached(file, *again)) return hit;
            }
        }
    }

    try {
        std::string bytes = fetch(catalogURL);
        if (bytes.size() <= maxBytes) {
            CaskCatalog downloaded = parse(bytes);
            // The count must be strictly greater: with a minimum of 1000, a list of 1000 casks is
            // turned down and 1001 pass. This keeps a short or malformed answer, which parses to
            // few or no entries, from replacing a good cache.
            if (downloaded.count() > minimumEntries) {
                try {
                    PersistentFiles::writeAtomically(bytes, file);
                } catch (const std::exception&) {
                    // The download is still good for this call, but it is not memoised, since the
                    // file on disk does not hold it.
                    return downloaded;
                }
                // Stored under the new file's own date, so the next load finds it in the memo
                // without parsing.
                if (const auto date = modificationDate(file)) memo().store(file, *date, downloaded);
                return downloaded;
            }
        }
    } catch (const std::exception&) {
        // Any failed download falls back to the cache, whatever its age.
    }

    const auto date = modificationDate(file);
    if (!date) return std::nullopt;
    return cached(file, *date);
}

std::string CaskCatalog::urlSessionFetch(const std::string& url) {
    return fetchOK(url, maxBytes);
}

std::optional<CaskCatalog> CaskCatalog::Memo::catalog(const std::filesystem::path& path, FileDate modified) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    // The date must match exactly; a newer or an older file is a miss.
    if (it == entries_.end() || it->second.first != modified) return std::nullopt;
    return it->second.second;
}

void CaskCatalog::Memo::store(const std::filesystem::path& path, FileDate modified, CaskCatalog catalog) {
    std::lock_guard lock(mutex_);
    // Each path has one slot, so a catalogue for a new date replaces the former one and the memo
    // does not grow with each download.
    entries_.insert_or_assign(path, std::make_pair(modified, std::move(catalog)));
}

CaskCatalog::Memo& CaskCatalog::memo() {
    static Memo instance;
    return instance;
}

}  // namespace quillmere
