#pragma once

#include "Platform/Logger.hpp"
#include "Platform/Scheduler.hpp"
#include "SyncCore/Transports/SyncTransport.hpp"
#include "SyncCore/Transports/UbiquityDownloader.hpp"
#include "SyncCore/Watchers/DirectoryWatcher.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quillmere {

// The transport over the program's folder in the cloud drive, which the system
// keeps alike across the user's Macs. Documents live in <root>/items as
// <item>.json (canonical JSON of the snapshot); ".<item>.json.icloud" stands in
// for one whose contents have not come down yet. Every document read back is
// checked: its item, its hash against its payload.
class ICloudDriveTransport final : public SyncTransport {
public:
    // Documents are settings snapshots; anything this large is not one of ours.
    static constexpr std::uintmax_t kDocumentSizeLimit = 64u * 1024u * 1024u;
    static constexpr std::string_view appContainerIdentifier = "iCloud~com~mossgrange~velmora";

    // Touches no file; the first push, pull or observation removes the
    // temporary files of pushes that were cut short (a minute old or more).
    // Throws std::invalid_argument for a time-out or poll
    // interval that is negative or not finite.
    ICloudDriveTransport(std::filesystem::path root, std::shared_ptr<UbiquityDownloader> downloader,
                         std::shared_ptr<DirectoryWatcher> watcher, double downloadTimeout,
                         double downloadPollInterval, Logger logger, std::shared_ptr<Scheduler> scheduler = nullptr);

    // The live form: <root>/items watched with a latency of 0.5 s, downloads
    // awaited for up to 30 s, checked every 0.1 s. `pollInterval` has no effect.
    static std::shared_ptr<ICloudDriveTransport> makeDefault(std::filesystem::path root,
                                                             std::shared_ptr<UbiquityDownloader> downloader,
                                                             double pollInterval, Logger logger,
                                                             std::shared_ptr<Scheduler> scheduler = nullptr);

    // <home>/Library/Mobile Documents/com~apple~CloudDocs/<folder>
    static std::filesystem::path iCloudDriveRoot(const std::filesystem::path& home, const std::string& folder);
    // <home>/Library/Mobile Documents/<containerIdentifier>/Documents
    static std::filesystem::path appContainerRoot(const std::filesystem::path& home,
                                                  std::string_view containerIdentifier);

    const std::filesystem::path& root() const { return root_; }
    double downloadTimeout() const { return downloadTimeout_; }
    double downloadPollInterval() const { return downloadPollInterval_; }

    void push(const Snapshot& snapshot, const std::string& item) override;
    std::optional<Snapshot> pull(const std::string& item, std::stop_token stop = {}) override;
    std::map<std::string, Snapshot> pullAll(std::stop_token stop = {}) override;
    Channel<TransportEvent> observe() override;

private:
    std::filesystem::path itemsFolder() const { return root_ / "items"; }
    void removeLeftoversOnce() const;
    Snapshot waitForDownloadThenRead(const std::filesystem::path& file, const std::string& item,
                                     std::stop_token stop);
    Snapshot readAndDecode(const std::filesystem::path& file, const std::string& item) const;

    mutable std::once_flag leftoversRemoved_;
    std::filesystem::path root_;
    std::shared_ptr<UbiquityDownloader> downloader_;
    std::shared_ptr<DirectoryWatcher> watcher_;
    double downloadTimeout_;
    double downloadPollInterval_;
    Logger logger_;
    std::shared_ptr<Scheduler> scheduler_;
};

}  // namespace quillmere
