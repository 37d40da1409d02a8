/*
 * Captures each display's size and refresh choice under its role, and applies such choices to the
 * displays here. Sizes travel as steps from the display's default rather than as resolutions, so a
 * choice can be mapped onto a screen with other sizes. settings() turns a display into these
 * values and targetMode() turns them back into one of its modes. apply() plans its changes before
 * making the first, while note() only words the outcome for the user.
 */
#include "SyncCore/Desktop/DisplayModule.hpp"

#include "SyncCore/Desktop/DisplayScaling.hpp"
#include "SyncCore/Modules/ModuleError.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace quillmere {

namespace {

ModuleError malformed(std::string reason) {
    return ModuleError::malformedPayload(DisplayModule::moduleID, std::move(reason));
}

}  // namespace

DisplayModule::DisplayModule(std::shared_ptr<DisplayBackend> backend)
    // Display modes live in no watchable file, so the area is polled.
    : DescribedModule({.id = moduleID, .displayName = "Display", .pollInterval = 60.0}), backend_(std::move(backend)) {}

// A left-out key stands for the default: rank 0 is not written, and targetMode() reads an absent
// size as 0 steps. A display without a ladder or a current mode gives an empty object, which
// capture() still stores under its role.
JSONObject DisplayModule::settings(const DisplayInfo& display) {
    JSONObject object;
    const auto ladder = DisplayScaling::ladder(display);
    if (!ladder) return object;
    const auto current = display.currentMode();
    if (!current) return object;
    if (const std::int64_t rank = DisplayScaling::rank(*current, *ladder); rank != 0) {
        object.set(sizeKey, JSONValue(rank));
    }
    if (const auto rate = DisplayScaling::refreshPreference(*current, display, *ladder)) {
        object.set(refreshKey, JSONValue(*rate));
    }
    return object;
}

JSONValue DisplayModule::capture() {
    JSONObject payload;
    for (const auto& [role, display] : DisplayScaling::roles(backend_->displays())) {
        payload.set(role, JSONValue(settings(display)));
    }
    return JSONValue(std::move(payload));
}

// Returns nothing when the display has no ladder, and the current mode when it already fits, which
// apply() then skips because the ids are equal.
std::optional<DisplayModeInfo> DisplayModule::targetMode(const JSONObject& settings, const DisplayInfo& display) {
    const auto ladder = DisplayScaling::ladder(display);
    if (!ladder) return std::nullopt;

    std::int64_t steps = 0;
    if (const JSONValue* size = settings.find(sizeKey)) {
        if (size->kind() != JSONValue::Kind::Int) throw malformed("displaySize is not an integer");
        steps = *size->intValue();
    }
    std::optional<double> requested;
    if (const JSONValue* rate = settings.find(refreshKey)) {
        if (rate->kind() != JSONValue::Kind::Int && rate->kind() != JSONValue::Kind::Double) {
            throw malformed("displayRefreshRate is not a number");
        }
        requested = rate->doubleValue();
    }

    const std::size_t target = DisplayScaling::index(steps, *ladder);

    const auto current = display.currentMode();
    // The current mode's rank goes through index() like the requested steps, so both are compared
    // as positions on this ladder. Without this check a display already at the wanted size and
    // rate could be switched to another mode that fits equally well.
    if (current && current->usableForDesktop &&
        DisplayScaling::index(DisplayScaling::rank(*current, *ladder), *ladder) == target) {
        const JSONObject own = DisplayModule::settings(display);
        const JSONValue* ownRate = own.find(refreshKey);
        if (!ownRate) {
            if (!requested) return current;
        } else if (requested && *requested == *ownRate->doubleValue()) {
            return current;
        }
        // Otherwise the rate moves: to the requested one, or back to the default
        // when the other Mac carries none.
    }
    return DisplayScaling::mode(ladder->sizes[target], requested, display, *ladder);
}

void DisplayModule::apply(const Snapshot& snapshot) {
    const JSONObject* payload = snapshot.payload.objectValue();
    if (!payload) throw malformed("payload is not an object");

    std::map<std::string, DisplayInfo> byRole;
    for (auto& [role, display] : DisplayScaling::roles(backend_->displays())) {
        byRole.emplace(std::move(role), std::move(display));  // the first display of a role wins
    }

    // Every member is checked before the first mode changes, so a malformed
    // payload changes nothing at all.
    std::vector<std::pair<std::string, const JSONValue*>> members;
    for (const auto& [role, value] : *payload) members.emplace_back(role, &value);
    // Sorting by role fixes the order of the changes, and which malformed member is reported
    // first, whatever order the payload has.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::pair<std::uint32_t, std::int32_t>> changes;
    for (const auto& [role, value] : members) {
        const JSONObject* settings = value->objectValue();
        if (!settings) throw malformed(role + " is not an object");
        const auto found = byRole.find(role);
        if (found == byRole.end()) continue;  // the note explains the missing display
        const DisplayInfo& display = found->second;
        if (const auto target = targetMode(*settings, display); target && target->id != display.currentModeID) {
            changes.emplace_back(display.id, target->id);
        }
    }
    // A throw from setMode() ends the loop: changes already made stay and later ones are not
    // tried.
    for (const auto& [display, mode] : changes) backend_->setMode(mode, display);
}

// Only fractional rates show decimals: 59.94 gives "59.94 Hz", 60.0 gives "60 Hz".
std::string DisplayModule::hertz(double rate) {
    if (rate != std::round(rate)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f Hz", rate);
        return text;
    }
    // A whole rate beyond the integer range only comes from a malformed payload;
    // it is written without a fraction all the same.
    if (rate >= -9223372036854775808.0 && rate < 9223372036854775808.0) {
        // The range check keeps this cast defined; its upper bound is exclusive because 2^63
        // itself does not fit.
        return std::to_string(static_cast<std::int64_t>(rate)) + " Hz";
    }
    // The largest double has 309 digits, so 400 characters are enough.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f Hz", rate);
    return text;
}

std::optional<std::string> DisplayModule::note(const std::vector<std::string>& path,
                                               const std::optional<JSONValue>& remote) {
    if (path.empty()) return std::nullopt;
    const std::string& role = path.front();
    const std::string& key = path.back();

    std::optional<DisplayInfo> display;
    try {
        for (auto& [candidate, info] : DisplayScaling::roles(backend_->displays())) {
            if (candidate == role) {
                display = std::move(info);
                break;
            }
        }
    } catch (...) {
        // A display list that can't be read counts as no display with the role.
    }
    if (!display) {
        return "This Mac doesn't have " + DisplayScaling::describeRole(role) + " connected, so this is skipped.";
    }

    const auto ladder = DisplayScaling::ladder(*display);
    if (!ladder) return std::nullopt;

    if (key == sizeKey) {
        // A value of the wrong kind counts as 0 steps here instead of throwing as in targetMode().
        const std::int64_t steps = remote && remote->kind() == JSONValue::Kind::Int ? *remote->intValue() : 0;
        const std::size_t index = DisplayScaling::index(steps, *ladder);
        // With the default at index 2 of four sizes, 3 steps landing on index 3 achieve only 1, so
        // the note says "4 of 4" and calls it the closest.
        const std::int64_t achieved = static_cast<std::int64_t>(index) - static_cast<std::int64_t>(ladder->defaultIndex);
        return DisplayScaling::describe(steps) + " on the other Mac. On this Mac that looks like " +
               ladder->sizes[index].description() + " (" + std::to_string(index + 1) + " of " +
               std::to_string(ladder->sizes.size()) + ")" +
               (achieved == steps ? "." : ", the closest this display offers.");
    }
    if (key == refreshKey) {
        if (!remote || (remote->kind() != JSONValue::Kind::Int && remote->kind() != JSONValue::Kind::Double)) {
            return "The display's default refresh rate (" + hertz(ladder->defaultRefresh) + ").";
        }
        const double rate = *remote->doubleValue();
        const auto current = display->currentMode();
        // The rate is looked up at the size in use now, not at a size the same payload may ask
        // for.
        const DisplayScaling::Size size =
            current ? DisplayScaling::Size{current->width, current->height} : ladder->sizes[ladder->defaultIndex];
        const auto mode = DisplayScaling::mode(size, rate, *display, *ladder);
        // For a requested 60, a mode at 59.98 passes, while 59.94 is 0.06 away and does not. The
        // negated comparison also turns away NaN.
        if (!mode || !(std::fabs(mode->refreshRate - rate) < 0.05)) {
            return "This display doesn't offer " + hertz(rate) + ", so it stays at its default.";
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quillmere
