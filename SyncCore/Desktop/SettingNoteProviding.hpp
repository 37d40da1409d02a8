#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// A module that can explain, for one compared setting, what applying the other
// Mac's value will do here or why it can't be done. The comparison asks it for
// each compared setting of the module's area.
class SettingNoteProviding {
public:
    virtual ~SettingNoteProviding() = default;

    // `path` leads to the setting inside the module's payload; `remote` is the
    // other Mac's value there, nothing when it has none. Never throws: whatever
    // goes wrong while looking becomes the note, or no note.
    virtual std::optional<std::string> note(const std::vector<std::string>& path,
                                            const std::optional<JSONValue>& remote) = 0;
};

}  // namespace quillmere
