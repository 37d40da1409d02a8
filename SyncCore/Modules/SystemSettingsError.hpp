#pragma once

#include "Platform/Error.hpp"
#include "SyncCore/Modules/SkippedSetting.hpp"

#include <string>
#include <vector>

namespace quillmere {

enum class SystemSettingsErrorCase { notApplied };

// Brings the settings an apply could not change to the user; everything else of
// the apply took. The description lists each setting with its reason.
class SystemSettingsError final : public Error {
public:
    using Case = SystemSettingsErrorCase;

    static SystemSettingsError notApplied(std::string item, std::vector<SkippedSetting> skipped);

    Case kind() const noexcept { return Case::notApplied; }
    const std::string& item() const noexcept { return item_; }
    const std::vector<SkippedSetting>& skipped() const noexcept { return skipped_; }

    friend bool operator==(const SystemSettingsError& a, const SystemSettingsError& b) {
        return a.item_ == b.item_ && a.skipped_ == b.skipped_;
    }

private:
    SystemSettingsError(std::string item, std::vector<SkippedSetting> skipped, std::string description)
        : Error(std::move(description)), item_(std::move(item)), skipped_(std::move(skipped)) {}

    std::string item_;
    std::vector<SkippedSetting> skipped_;
};

}  // namespace quillmere
