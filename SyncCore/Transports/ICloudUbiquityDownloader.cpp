/*
 * Judges a document by the file system alone: it must exist, with no placeholder beside it.
 */
#include "SyncCore/Transports/ICloudUbiquityDownloader.hpp"

namespace quillmere {

bool ICloudUbiquityDownloader::isDownloaded(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return false;
    const std::filesystem::path placeholder = file.parent_path() / ("." + file.filename().string() + ".icloud");
    // symlink_status looks at the entry itself, so even a dangling link counts as a placeholder.
    return !std::filesystem::exists(std::filesystem::symlink_status(placeholder, ec));
}

void ICloudUbiquityDownloader::startDownloading(const std::filesystem::path&) {}

}  // namespace quillmere
