/*
 * Translates between the Dock's preference values and its payload. Plain settings go through a
 * fixed list of keys, and the two tile lists go tile by tile through DockTileCodec. Apply puts the
 * tiles it can build first and the current tiles the codec can't express after them, and it
 * reports app tiles without an installed app separately, for the caller to carry. A member the
 * payload lacks yields no value in the result.
 */
#include "SyncCore/Modules/Dock/DockNormaliser.hpp"

#include "SyncCore/Modules/DockTileCodec.hpp"

namespace quillmere {

namespace {

// A current tile the payload has no form for (a kind the codec doesn't know):
// apply keeps it in the Dock rather than dropping what it can't carry.
template <typename CanExpress>
PreferenceValue::Array inexpressibleTiles(const PreferenceValues& current, std::string_view key,
                                          CanExpress canExpress) {
    PreferenceValue::Array kept;
    const auto found = current.find(std::string(key));
    if (found == current.end() || !found->second.arrayValue()) return kept;
    for (const PreferenceValue& tile : *found->second.arrayValue()) {
        const PreferenceValue::Dict* dict = tile.dictValue();
        // Only a non-empty dictionary with a text "tile-type" is worth keeping; other entries
        // disappear when the list is rewritten.
        if (!dict || dict->empty()) continue;
        const PreferenceValue* type = tile["tile-type"];
        if (!type || !type->stringValue()) continue;
        // A tile the codec can express is for the payload to decide: if the payload doesn't list
        // it, it counts as removed and must not be kept here.
        if (!canExpress(tile)) kept.push_back(tile);
    }
    return kept;
}

}  // namespace

std::vector<std::string> DockNormaliser::ApplyResult::skipped() const {
    std::vector<std::string> ids;
    for (const CarriedTile& tile : unresolved) {
        const JSONValue* bundleID = tile.entry.member("bundleID");
        // An entry without a text identifier is left out, so this list can be shorter than the
        // unresolved one.
        if (bundleID && bundleID->stringValue()) ids.push_back(*bundleID->stringValue());
    }
    return ids;
}

JSONValue DockNormaliser::capture(const PreferenceValues& domain, std::string_view home) {
    JSONObject payload;
    for (std::string_view key : scalarKeys) {
        if (const auto found = domain.find(std::string(key)); found != domain.end()) {
            payload.set(std::string(key), found->second.jsonValue());
        }
    }

    // A list the domain lacks stays out of the payload, while an empty one goes in as an empty
    // array. Apply treats them differently: with no member it sets no value for the list, with an
    // empty array it sets one that holds only the inexpressible tiles.
    if (const auto found = domain.find(std::string(appsKey)); found != domain.end() && found->second.arrayValue()) {
        JSONValue::Array tiles;
        for (const PreferenceValue& tile : *found->second.arrayValue()) {
            if (auto object = DockTileCodec::captureAppTile(tile)) tiles.push_back(std::move(*object));
        }
        payload.set(std::string(appsKey), JSONValue(std::move(tiles)));
    }

    if (const auto found = domain.find(std::string(othersKey)); found != domain.end() && found->second.arrayValue()) {
        JSONValue::Array tiles;
        for (const PreferenceValue& tile : *found->second.arrayValue()) {
            if (auto object = DockTileCodec::captureOtherTile(tile, home)) tiles.push_back(std::move(*object));
        }
        payload.set(std::string(othersKey), JSONValue(std::move(tiles)));
    }
    return JSONValue(std::move(payload));
}

DockNormaliser::ApplyResult DockNormaliser::apply(const JSONValue& payload, const PreferenceValues& current,
                                                  const AppResolver& resolver, std::string_view home) {
    ApplyResult result;
    if (!payload.objectValue()) return result;

    for (std::string_view key : scalarKeys) {
        const JSONValue* member = payload.member(key);
        if (!member) continue;
        if (auto value = PreferenceValue::fromJSON(*member)) result.values.insert_or_assign(std::string(key), *value);
    }

    if (const JSONValue* apps = payload.member(appsKey); apps && apps->arrayValue()) {
        PreferenceValue::Array tiles;
        std::int64_t index = 0;
        for (const JSONValue& element : *apps->arrayValue()) {
            DockTileCodec::BuildResult built = DockTileCodec::buildAppTile(element, resolver);
            switch (built.kind) {
            case DockTileCodec::BuildResult::Kind::built: tiles.push_back(std::move(*built.tile)); break;
            case DockTileCodec::BuildResult::Kind::notInstalled:
                // The whole payload element is kept, not just its identifier, so that a later
                // capture can publish it unchanged.
                result.unresolved.push_back(CarriedTile{index, element});
                break;
            case DockTileCodec::BuildResult::Kind::invalid: break;
            }
            // Counts every element, also those that are invalid or not installed, so the index is
            // a payload position and not one in the built list. For A, B, C with B not installed,
            // the Dock gets A and C, and B is carried with index 1.
            ++index;
        }
        // These tiles have no position in the payload, so they go to the end in their current
        // order.
        for (PreferenceValue& tile : inexpressibleTiles(current, appsKey, [](const PreferenceValue& tile) {
                 return DockTileCodec::captureAppTile(tile).has_value();
             })) {
            tiles.push_back(std::move(tile));
        }
        result.values.insert_or_assign(std::string(appsKey), PreferenceValue(std::move(tiles)));
    }

    if (const JSONValue* others = payload.member(othersKey); others && others->arrayValue()) {
        PreferenceValue::Array tiles;
        for (const JSONValue& element : *others->arrayValue()) {
            // There is no carried list on this side: an element that can't be built is simply left
            // out.
            if (auto tile = DockTileCodec::buildOtherTile(element, home)) tiles.push_back(std::move(*tile));
        }
        for (PreferenceValue& tile : inexpressibleTiles(current, othersKey, [home](const PreferenceValue& tile) {
                 return DockTileCodec::captureOtherTile(tile, home).has_value();
             })) {
            tiles.push_back(std::move(tile));
        }
        result.values.insert_or_assign(std::string(othersKey), PreferenceValue(std::move(tiles)));
    }
    return result;
}

}  // namespace quillmere
