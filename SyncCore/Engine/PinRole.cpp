/*
 * Works out a Mac's role for an item from the pin map, where a missing entry means unpinned.
 */
#include "SyncCore/Engine/PinRole.hpp"

namespace quillmere {

PinRole pinRoleFor(std::string_view item, const PinMap& pins, const MachineID& machine) {
    const auto pin = pins.find(item);
    if (pin == pins.end()) return PinRole::unpinned;
    return pin->second == machine ? PinRole::source : PinRole::follower;
}

}  // namespace quillmere
