#pragma once

#include "Platform/ISO8601.hpp"
#include "SyncCore/Model/MachineID.hpp"

namespace quillmere::testkit {

// The two Macs the engine suites speak of, and their dates written as text.
inline const MachineID A("AAAAAAAA-0000-4000-8000-000000000001");
inline const MachineID B("BBBBBBBB-0000-4000-8000-000000000002");

inline Date at(const char* text) {
    return *ISO8601::parseWithFractionalSeconds(text);
}

}  // namespace quillmere::testkit
