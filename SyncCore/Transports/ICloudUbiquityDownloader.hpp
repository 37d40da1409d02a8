#pragma once

#include "SyncCore/Transports/UbiquityDownloader.hpp"

namespace quillmere {

// The cloud drive's view of a document, as far as this system can tell: a file
// is current unless it is missing or the drive's placeholder ".<name>.icloud"
// stands beside it, which means its contents have not come down yet. Asking for
// a download changes nothing here; the drive brings files down on its own.
class ICloudUbiquityDownloader final : public UbiquityDownloader {
public:
    bool isDownloaded(const std::filesystem::path& file) override;
    void startDownloading(const std::filesystem::path& file) override;
};

}  // namespace quillmere
