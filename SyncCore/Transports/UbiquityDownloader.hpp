#pragma once

#include <filesystem>

namespace quillmere {

// The two questions the transport asks of the cloud drive about a document.
class UbiquityDownloader {
public:
    virtual ~UbiquityDownloader() = default;

    // Whether the local copy at `file` can be read as the current version.
    virtual bool isDownloaded(const std::filesystem::path& file) = 0;

    // Asks for the current version of `file` to be brought down; may throw.
    virtual void startDownloading(const std::filesystem::path& file) = 0;
};

}  // namespace quillmere
