#pragma once

#include "SyncCore/Transports/UbiquityDownloader.hpp"

namespace quillmere {

// For a plain shared folder: every file there is as current as it gets.
class LocalFolderDownloader final : public UbiquityDownloader {
public:
    bool isDownloaded(const std::filesystem::path&) override { return true; }
    void startDownloading(const std::filesystem::path&) override {}
};

}  // namespace quillmere
