/*
 * Converts between defaults domains and a payload that other Macs can use. Capture reads each
 * domain of the spec, keeps the owned keys and makes path values home-relative; plan takes a
 * payload, reads the same domains and lists the writes and removals that would bring this Mac in
 * line. Both directions share the home markers and the volume test, so they have to change
 * together. Nothing is stored or written here.
 */
#include "SyncCore/Modules/DefaultsNormaliser.hpp"

#include "SyncCore/Modules/DockPaths.hpp"
#include "SyncCore/Modules/ModuleError.hpp"

#include <algorithm>
#include <optional>

namespace quillmere {

namespace {

constexpr std::string_view homeURLMarker = "file://~/";
constexpr std::string_view localhostURLPrefix = "file://localhost/";

// The absolute text of the home folder's directory file URL ("file:///Users/alice/").
std::string homeURLText(std::string_view home) {
    return DockPaths::fileURLString(DockPaths::normalisedHome(home), true);
}

// The slash in the prefix matters: without it a folder such as "/VolumesOld" would count as a
// volume.
bool onVolumes(std::string_view path) { return path == "/Volumes" || path.starts_with("/Volumes/"); }

// A home-relative value whose expansion could climb out of the home folder
// through a ".." component (checked on the decoded path for the URL form).
bool leavesHome(std::string_view value, std::string_view home) {
    if (value.starts_with(homeURLMarker)) {
        if (DockPaths::hasParentComponent(value.substr(homeURLMarker.size()))) return true;
        // An escaped parent such as "%2e%2e" shows up only after decoding, so the raw check above
        // is not enough for URLs.
        const auto decoded = DockPaths::path(DefaultsNormaliser::expand(value, home));
        return decoded && DockPaths::hasParentComponent(*decoded);
    }
    if (value.starts_with("~/")) return DockPaths::hasParentComponent(value.substr(2));
    return false;
}

// The value a date or data key takes from the payload's text: the same kind
// again when the text converts back cleanly, otherwise nothing (the key is kept).
std::optional<PreferenceValue> restoreKind(const PreferenceValue& local, const std::string& text) {
    if (local.kind() == PreferenceValue::Kind::Date) {
        const auto date = PreferenceValue::dateFromJSONText(text);
        return date ? std::optional<PreferenceValue>(PreferenceValue(*date)) : std::nullopt;
    }
    // The caller passes only date or data values, so whatever is not a date is data here.
    const auto bytes = PreferenceValue::dataFromJSONText(text);
    return bytes ? std::optional<PreferenceValue>(PreferenceValue::data(*bytes)) : std::nullopt;
}

}  // namespace

JSONValue DefaultsNormaliser::capture(const DefaultsModuleSpec& spec, const ReadDomain& read, std::string_view home) {
    JSONObject result;
    for (const auto& domain : spec.domains) {
        const PreferenceValues values = read(domain.domain);
        JSONObject kept;
        for (const auto& [key, value] : values) {
            if (!domain.owns(key)) continue;
            const std::string* text = value.stringValue();
            // A path key whose value is not text takes the plain branch and travels as it is.
            if (domain.isPathKey(key) && text) {
                if (isMachineLocal(*text)) continue;
                kept.set(key, collapse(*text, home));
            } else {
                kept.set(key, value.jsonValue());
            }
        }
        // A domain without any owned key set still goes in, as an empty object. Plan reads that as
        // the removal of the owned keys there, whereas a domain missing from the payload is left
        // alone.
        result.set(domain.domain, JSONValue(std::move(kept)));
    }
    return JSONValue(std::move(result));
}

std::vector<DefaultsNormaliser::DomainPlan> DefaultsNormaliser::plan(const DefaultsModuleSpec& spec,
                                                                     const JSONValue& payload, const ReadDomain& read,
                                                                     std::string_view home) {
    const JSONObject* object = payload.objectValue();
    if (!object) throw ModuleError::malformedPayload(spec.id, "payload is not an object");

    std::vector<DomainPlan> plans;
    for (const auto& domain : spec.domains) {
        const JSONValue* member = object->find(domain.domain);
        if (!member) continue;
        const JSONObject* fields = member->objectValue();
        if (!fields) throw ModuleError::malformedPayload(spec.id, "'" + domain.domain + "' is not an object");
        plans.push_back(plan(domain, *fields, read(domain.domain), home));
    }
    return plans;
}

DefaultsNormaliser::DomainPlan DefaultsNormaliser::plan(const DomainSpec& domain, const JSONObject& fields,
                                                        const PreferenceValues& current, std::string_view home) {
    DomainPlan result{domain.domain, {}, {}};

    for (const auto& [key, json] : fields) {
        if (!domain.owns(key)) continue;
        auto incoming = PreferenceValue::fromJSON(json);
        // A value with no preference form is skipped and the local one stays, because the removal
        // pass below asks only whether the payload holds the key.
        if (!incoming) continue;

        const auto local = current.find(key);
        const bool localIsDateOrData =
            local != current.end() && (local->second.kind() == PreferenceValue::Kind::Date ||
                                       local->second.kind() == PreferenceValue::Kind::Data);
        if (localIsDateOrData && incoming->stringValue()) {
            // JSON carries dates and data as text; writing that text back would
            // turn the local value into a string of another type.
            if (local->second.jsonValue() == json) continue;
            incoming = restoreKind(local->second, *incoming->stringValue());
            if (!incoming) continue;
        } else if (domain.isPathKey(key) && incoming->stringValue()) {
            const std::string& text = *incoming->stringValue();
            // A home path that climbs out of the home folder is not this user's
            // to set; like a volume path, it stays on the Mac it came from.
            if (leavesHome(text, home)) continue;
            // The reference text points into incoming, so it must not be used after this
            // assignment.
            incoming = PreferenceValue(expand(text, home));
        }

        // The comparison comes after restoring and expanding, so it is made in local form: with
        // home "/Users/alice", an incoming "~/Pictures" equals a local "/Users/alice/Pictures" and
        // causes no write.
        if (local != current.end() && local->second == *incoming) continue;
        result.writes.insert_or_assign(key, std::move(*incoming));
    }

    for (const auto& [key, value] : current) {
        if (!domain.owns(key)) continue;
        if (fields.contains(key)) continue;
        const std::string* text = value.stringValue();
        // This Mac's own capture would have left the value out, so its absence from the payload is
        // no reason to remove it.
        if (domain.isPathKey(key) && text && isMachineLocal(*text)) continue;
        result.removals.push_back(key);
    }
    std::sort(result.removals.begin(), result.removals.end());
    return result;
}

std::string DefaultsNormaliser::collapse(std::string_view value, std::string_view home) {
    const std::string homeURL = homeURLText(home);
    std::string working(value);
    if (value.starts_with(localhostURLPrefix)) {
        working = "file:///" + std::string(value.substr(localhostURLPrefix.size()));
    }
    if (!working.starts_with("file://")) return DockPaths::collapse(value, home);
    // The home folder itself may come with or without its final slash; both give the bare marker.
    if (working == homeURL || working + "/" == homeURL) return std::string(homeURLMarker);
    if (working.starts_with(homeURL)) return std::string(homeURLMarker) + working.substr(homeURL.size());
    // Returns the value as given rather than the working copy, so a URL outside the home folder
    // keeps its "localhost" spelling.
    return std::string(value);
}

std::string DefaultsNormaliser::expand(std::string_view value, std::string_view home) {
    if (value.starts_with(homeURLMarker)) return homeURLText(home) + std::string(value.substr(homeURLMarker.size()));
    const std::string h = DockPaths::normalisedHome(home);
    if (value == "~") return h;
    if (!value.starts_with("~/")) return std::string(value);
    // The text after "~" still has its slash, so a home of "/" must add nothing: "~/a" becomes
    // "/a" and not "//a".
    return (h == "/" ? std::string() : h) + std::string(value.substr(1));
}

bool DefaultsNormaliser::isMachineLocal(std::string_view value) {
    if (const auto path = DockPaths::path(value)) return onVolumes(*path);
    // Text that yields no path is still tested as it stands.
    return onVolumes(value);
}

}  // namespace quillmere
