/*
 * Builds the error's text from the skipped settings, one bulleted line each.
 */
#include "SyncCore/Modules/SystemSettingsError.hpp"

namespace quillmere {

SystemSettingsError SystemSettingsError::notApplied(std::string item, std::vector<SkippedSetting> skipped) {
    std::string text = skipped.size() == 1 ? "This setting wasn't" : "These settings weren't";
    text += " changed (everything else was):\n";
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        if (i > 0) text += '\n';
        text += "\u2022 " + skipped[i].label() + ": " + skipped[i].reason;
    }
    // Both arguments are moved only here, after the text has been built from the skipped settings.
    return SystemSettingsError(std::move(item), std::move(skipped), std::move(text));
}

}  // namespace quillmere
