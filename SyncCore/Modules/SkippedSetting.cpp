/*
 * Words a skipped setting for display, working its label out afresh from item and path.
 */
#include "SyncCore/Modules/SkippedSetting.hpp"

#include "SyncCore/Setup/SettingLabels.hpp"

namespace quillmere {

std::string SkippedSetting::label() const {
    return SettingLabels::label(item, path);
}

std::string SkippedSetting::description() const {
    return label() + ": " + reason;
}

}  // namespace quillmere
