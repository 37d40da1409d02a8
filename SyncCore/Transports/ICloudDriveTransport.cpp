/*
 * Publishes snapshots as files in a synced folder and reads them back, waiting when the contents
 * are still on their way. A push encodes the snapshot and swaps it in under its final name. A pull
 * finds the document or its placeholder, polls the downloader until the file is current, then
 * decodes and verifies it; pullAll lists the folder and pulls each item in turn. Observation runs
 * a background task that turns directory changes into transport events. Push, both pulls and
 * observe first clear old temporary files, once per transport.
 */
#include "SyncCore/Transports/ICloudDriveTransport.hpp"

#include "Platform/BackgroundTask.hpp"
#include "Platform/CancellationError.hpp"
#include "Platform/PathText.hpp"
#include "Platform/RegularFile.hpp"
#include "Platform/Seconds.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/ItemName.hpp"
#include "SyncCore/Watchers/FSEventsWatcher.hpp"

#include <new>
#include <set>
#include <system_error>

namespace quillmere {

namespace {

constexpr std::string_view kDocumentSuffix = ".json";
constexpr std::string_view kPlaceholderSuffix = ".json.icloud";

// "<item>.json" with a valid item name.
std::optional<std::string> documentItem(std::string_view name) {
    // The leading dot is refused so that hidden files, such as the temporary ones push writes,
    // never pass for documents.
    if (name.empty() || name.front() == '.' || !name.ends_with(kDocumentSuffix)) return std::nullopt;
    const std::string_view item = name.substr(0, name.size() - kDocumentSuffix.size());
    if (!ItemName::isValid(item)) return std::nullopt;
    return std::string(item);
}

// ".<item>.json.icloud" with a valid item name.
std::optional<std::string> placeholderItem(std::string_view name) {
    // The name must be longer than the dot and the 12-character suffix together, so at least one
    // character is left for the item. ".energy.json.icloud" has 19 characters, and the 6 after the
    // dot give "energy".
    if (name.size() <= 1 + kPlaceholderSuffix.size() || name.front() != '.' || !name.ends_with(kPlaceholderSuffix)) {
        return std::nullopt;
    }
    const std::string_view item = name.substr(1, name.size() - 1 - kPlaceholderSuffix.size());
    if (!ItemName::isValid(item)) return std::nullopt;
    return std::string(item);
}

std::filesystem::path placeholderFor(const std::filesystem::path& items, const std::string& item) {
    return items / ("." + item + std::string(kPlaceholderSuffix));
}

// An error while looking counts as absent instead of throwing.
bool entryExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The names in the shared folder are anyone's: never let one forge a log line.
std::string shown(std::string_view name) {
    return Logger::escapeControlCharacters(name);
}

// The event a change in items/ stands for, if any.
std::optional<TransportEvent> eventFor(const DirectoryChange& change, const std::filesystem::path& items,
                                       const Logger& logger) {
    const std::string& name = change.filename;
    // A new placeholder counts as a change too: the document is published, though its contents
    // have yet to arrive.
    if (change.kind == DirectoryChange::Kind::changed) {
        if (auto item = documentItem(name)) return TransportEvent::changed(std::move(*item));
        if (auto item = placeholderItem(name)) return TransportEvent::changed(std::move(*item));
        logger.debug("Ignoring unrecognised file change in items/: " + shown(name));
        return std::nullopt;
    }
    if (auto item = documentItem(name)) {
        // The drive swapped the local copy for a placeholder: the document is
        // still published, only its contents left this Mac.
        if (entryExists(placeholderFor(items, *item))) return TransportEvent::changed(std::move(*item));
        return TransportEvent::removed(std::move(*item));
    }
    // The placeholder gave way to the downloaded document.
    if (auto item = placeholderItem(name)) return TransportEvent::changed(std::move(*item));
    logger.debug("Ignoring unrecognised file removal in items/: " + shown(name));
    return std::nullopt;
}

}  // namespace

ICloudDriveTransport::ICloudDriveTransport(std::filesystem::path root, std::shared_ptr<UbiquityDownloader> downloader,
                                           std::shared_ptr<DirectoryWatcher> watcher, double downloadTimeout,
                                           double downloadPollInterval, Logger logger,
                                           std::shared_ptr<Scheduler> scheduler)
    : root_(std::move(root)), downloader_(std::move(downloader)), watcher_(std::move(watcher)),
      downloadTimeout_(downloadTimeout), downloadPollInterval_(downloadPollInterval), logger_(std::move(logger)),
      scheduler_(SystemScheduler::givenOrOwn(std::move(scheduler))) {
    // Called only for their checks, so that a bad value fails here and not in the middle of a
    // pull; the results are worked out again for each wait.
    millisecondsFromSeconds(downloadTimeout_, "The download time-out");
    millisecondsFromSeconds(downloadPollInterval_, "The download poll interval");
}

std::shared_ptr<ICloudDriveTransport> ICloudDriveTransport::makeDefault(std::filesystem::path root,
                                                                        std::shared_ptr<UbiquityDownloader> downloader,
                                                                        double /*pollInterval*/, Logger logger,
                                                                        std::shared_ptr<Scheduler> scheduler) {
    // Settled before the watcher is made, so the watcher and the transport share one scheduler.
    scheduler = SystemScheduler::givenOrOwn(std::move(scheduler));
    // Must come before root is moved into the transport below.
    auto watcher = std::make_shared<FSEventsWatcher>(FileURL::directory(root / "items"), 0.5, std::nullopt, scheduler);
    return std::make_shared<ICloudDriveTransport>(std::move(root), std::move(downloader), std::move(watcher), 30.0,
                                                  0.1, std::move(logger), std::move(scheduler));
}

std::filesystem::path ICloudDriveTransport::iCloudDriveRoot(const std::filesystem::path& home,
                                                            const std::string& folder) {
    // An absolute folder is taken as it is, and home plays no part.
    if (folder.starts_with('/')) return folder;
    return PathText::joined(home, "Library/Mobile Documents/com~apple~CloudDocs/" + folder);
}

std::filesystem::path ICloudDriveTransport::appContainerRoot(const std::filesystem::path& home,
                                                             std::string_view containerIdentifier) {
    return home / "Library" / "Mobile Documents" / std::string(containerIdentifier) / "Documents";
}

void ICloudDriveTransport::removeLeftoversOnce() const {
    // If the clean-up throws, the flag stays unset and the next call tries again.
    std::call_once(leftoversRemoved_, [&] {
        if (const std::size_t removed = RegularFile::removeLeftoverTemporaries(itemsFolder()); removed > 0) {
            logger_.debug("Removed " + std::to_string(removed) + " temporary file(s) of interrupted pushes");
        }
    });
}

void ICloudDriveTransport::push(const Snapshot& snapshot, const std::string& item) {
    // Checked before anything else because the item becomes part of a file name.
    ItemName::validate(item);
    removeLeftoversOnce();
    const std::filesystem::path items = itemsFolder();
    std::error_code ec;
    std::filesystem::create_directories(items, ec);
    // The error code decides, not the return value, which is also false when the folder already
    // exists.
    if (ec) {
        throw TransportError::io("Failed to create items directory: " + items.string() + ": " + ec.message());
    }
    const std::string bytes = CanonicalJSON::encode(snapshot.jsonValue());

    // Readers on other Macs and the watcher must only ever see a whole
    // document: write a hidden temporary file, then swap it in with one rename.
    const std::filesystem::path document = items / (item + std::string(kDocumentSuffix));
    const auto temporaryName = [&](int) {
        // The random part keeps two pushes of the same item from sharing a temporary file. The
        // leading dot and the ending keep documentItem and placeholderItem from accepting the
        // name.
        return "." + item + std::string(kDocumentSuffix) + ".tmp-" + UUID::random().uuidString();
    };
    try {
        RegularFile::writeAtomically(bytes, document, std::nullopt, temporaryName);
    } catch (const RegularFile::WriteError& failure) {
        using Step = RegularFile::WriteError::Step;
        // The document is in place once renamed; syncing the folder only makes that last.
        if (failure.step() == Step::syncFolder) return;
        if (failure.step() == Step::rename) {
            throw TransportError::io("Failed to finalize '" + item + "': " + failure.what());
        }
        // A failure in an earlier step comes before the rename, so the previous document is still
        // in place.
        throw TransportError::io("Failed writing temp file for '" + item + "': " + failure.what());
    }
}

// Returns at once when the document is current or nothing is published; otherwise it blocks until
// the download ends, times out or is cancelled.
std::optional<Snapshot> ICloudDriveTransport::pull(const std::string& item, std::stop_token stop) {
    ItemName::validate(item);
    removeLeftoversOnce();
    const std::filesystem::path items = itemsFolder();
    const std::filesystem::path document = items / (item + std::string(kDocumentSuffix));
    if (entryExists(document)) {
        if (downloader_->isDownloaded(document)) return readAndDecode(document, item);
        return waitForDownloadThenRead(document, item, stop);
    }
    if (entryExists(placeholderFor(items, item))) {
        // Passes the document's path and not the placeholder's, since the document is what will
        // appear and be read.
        return waitForDownloadThenRead(document, item, stop);
    }
    return std::nullopt;
}

Snapshot ICloudDriveTransport::waitForDownloadThenRead(const std::filesystem::path& file, const std::string& item,
                                                       std::stop_token stop) {
    try {
        downloader_->startDownloading(file);
    } catch (const CancellationError&) {
        // Cancellation must reach the caller as itself and not be wrapped as an I/O error.
        throw;
    } catch (const std::exception& failure) {
        throw TransportError::io("Failed to start downloading '" + item + "': " + failure.what());
    }
    // Counted from the moment the request returns, so time spent asking for the download is not
    // charged to the wait.
    const Date deadline =
        scheduler_->now() + millisecondsFromSeconds(downloadTimeout_, "The download time-out");
    const std::chrono::milliseconds pause = millisecondsFromSeconds(downloadPollInterval_, "The download poll interval");
    for (;;) {
        // Looked at before the deadline, so a file that arrives during the last pause is still
        // read, and a time-out of 0 still gets one look.
        if (downloader_->isDownloaded(file)) return readAndDecode(file, item);
        if (scheduler_->now() >= deadline) throw TransportError::downloadTimedOut(item);
        // A sleep cut short by the stop request returns false.
        if (!scheduler_->sleepFor(pause, stop)) throw CancellationError();
    }
}

Snapshot ICloudDriveTransport::readAndDecode(const std::filesystem::path& file, const std::string& item) const {
    std::string bytes;
    try {
        bytes = RegularFile::read(file, kDocumentSizeLimit);
    } catch (const RegularFile::ReadError& failure) {
        throw TransportError::io("Failed to read '" + item + "': " + failure.what());
    }
    const Snapshot snapshot = [&] {
        try {
            return Snapshot::fromJSON(CanonicalJSON::decode(bytes));
        } catch (const std::bad_alloc&) {
            // Running out of memory says nothing about the document, so it must not be reported as
            // corrupt.
            throw;
        } catch (const std::exception&) {
            throw TransportError::corrupt(item);
        }
    }();
    // Catches a document stored under another item's name, for example energy.json whose snapshot
    // says "sharing".
    if (snapshot.item != item) throw TransportError::corrupt(item);
    // The hash is worked out anew from the payload, so a payload changed without its hash is
    // refused.
    if (payloadHash(snapshot.payload) != snapshot.hash) throw TransportError::corrupt(item);
    return snapshot;
}

std::map<std::string, Snapshot> ICloudDriveTransport::pullAll(std::stop_token stop) {
    removeLeftoversOnce();
    std::error_code ec;
    std::filesystem::directory_iterator it(itemsFolder(), ec);
    // Before the first push there may be no folder yet; that gives an empty result.
    if (ec) return {};
    // A set, so an item seen both as document and as placeholder is pulled once. Listing ends
    // before the first pull, which may wait a long time.
    std::set<std::string> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (auto item = documentItem(name)) {
            names.insert(std::move(*item));
        } else if (auto placeholder = placeholderItem(name)) {
            names.insert(std::move(*placeholder));
        } else {
            logger_.debug("Ignoring unrecognised file in items/: " + shown(name));
        }
    }
    if (ec) return {};
    std::map<std::string, Snapshot> snapshots;
    for (const std::string& item : names) {
        // An item removed since the listing yields nothing and is left out. Each pull has its own
        // time-out, so with 30 s three slow items can hold this call for nearly 90 s.
        if (auto snapshot = pull(item, stop)) snapshots.emplace(item, std::move(*snapshot));
    }
    return snapshots;
}

Channel<TransportEvent> ICloudDriveTransport::observe() {
    removeLeftoversOnce();
    Channel<DirectoryChange> changes = watcher_->events();
    auto [events, continuation] = Channel<TransportEvent>::make();
    // The producer owns the change stream: when it ends, the watch it holds
    // is released with it.
    auto changesHolder = std::make_shared<Channel<DirectoryChange>>(std::move(changes));
    auto producer = std::make_shared<BackgroundTask>(
        [changesHolder, continuation, items = itemsFolder(), logger = logger_](std::stop_token stop) {
            while (auto change = changesHolder->next(stop)) {
                if (auto event = eventFor(*change, items, logger)) {
                    // A failed send means that no more events can be delivered, so the loop ends.
                    if (!continuation.send(std::move(*event))) break;
                }
            }
            // Reached on each normal way out of the loop: the watch is let go first, then the
            // consumer is told that no more events follow.
            changesHolder->close();
            continuation.finish();
        });
    // The handler holds the task, which keeps it alive as long as the stream. When the stream
    // ends, it stops the task and waits for it.
    continuation.onTermination([producer] { producer->cancelAndWait(); });
    return std::move(events);
}

}  // namespace quillmere
