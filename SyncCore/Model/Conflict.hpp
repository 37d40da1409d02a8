#pragma once

#include "Platform/Clock.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Model/Snapshot.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Two diverging copies of an item, the side the automatic rule chose, and
// whether the user has settled it.
struct Conflict {
    enum class Side { local, remote };

    UUID id;
    std::string item;
    Snapshot local;
    Snapshot remote;
    Date detectedAt;
    Side autoResolution = Side::local;
    bool resolvedByUser = false;

    static std::string_view sideName(Side side);
    static std::optional<Side> sideNamed(std::string_view raw);

    JSONValue jsonValue() const;
    // Throws PersistenceError::malformedConflict.
    static Conflict fromJSON(const JSONValue& document);

    friend bool operator==(const Conflict&, const Conflict&) = default;
};

}  // namespace quillmere
