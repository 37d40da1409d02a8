#pragma once

#include "SyncCore/Model/MachineID.hpp"

#include <map>
#include <string>
#include <string_view>

namespace quillmere {

// Item name -> the Mac that is the item's only source.
using PinMap = std::map<std::string, MachineID, std::less<>>;

// How this Mac stands to an item that config.json may pin to one Mac.
enum class PinRole {
    unpinned,  // no pin: every Mac publishes and takes copies
    source,    // pinned to this Mac: it publishes and never takes other copies
    follower,  // pinned to another Mac: local edits stay local
};

// Pins and identifiers are compared as exact text: a pin naming this Mac in
// other letter case makes this Mac a follower.
PinRole pinRoleFor(std::string_view item, const PinMap& pins, const MachineID& machine);

}  // namespace quillmere
