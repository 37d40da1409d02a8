#pragma once

#include "Platform/Clock.hpp"
#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Model/MachineID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// A Mac this Mac has paired with, as the pairing store keeps it. `token` is
// carried unchanged from older files; every record made here has it empty.
struct PeerRecord {
    MachineID machineID;
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::string token;
    Date pairedAt{};

    const MachineID& id() const { return machineID; }

    // The containing document decides how dates are written and read;
    // peers.json uses the internet date-time form without fraction.
    using DateWriter = std::function<std::string(Date)>;
    using DateReader = std::function<std::optional<Date>(std::string_view)>;
    static std::string isoDate(Date date);
    static std::optional<Date> readISODate(std::string_view text);

    JSONValue jsonValue(const DateWriter& writeDate = isoDate) const;
    // Every member is required with a value of its kind and the date in the
    // reader's form; other members are ignored. Throws PeerCodingError.
    static PeerRecord fromJSON(const JSONValue& value, const DateReader& readDate = readISODate);

    friend bool operator==(const PeerRecord&, const PeerRecord&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::PeerRecord> {
    std::size_t operator()(const quillmere::PeerRecord& record) const noexcept;
};
