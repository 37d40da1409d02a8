#pragma once

#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The three root-only areas (energy, sharing, startup security) and the notes
// the comparison shows beside their settings.
namespace quillmere::SystemModules {

inline constexpr std::array<std::string_view, 3> ids{"energy", "sharing", "startup"};

// Energy, sharing and startup security, in that order, all reading through
// `runner` and writing as root through `privileged`; `appName` is what the
// administrator prompt and the reasons call this program.
SyncModuleList make(const std::shared_ptr<CommandRunner>& runner, const std::shared_ptr<PrivilegedRunner>& privileged,
                    const std::string& appName);

// The note shown beside one compared setting of a system area, or nothing.
std::optional<std::string> note(std::string_view item, std::span<const std::string> path);

}  // namespace quillmere::SystemModules
