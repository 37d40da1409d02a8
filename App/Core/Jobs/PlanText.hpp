#pragma once

#include "SyncCore/Setup/Comparison/InstallPlan.hpp"

#include <string>

namespace quillmere {

// The title of an install plan, as app rows, the plan picker and job details
// show it. The same plan has the same title whatever Mac it came from.
namespace PlanText {

std::string title(const InstallPlan& plan, const std::string& peer);

}  // namespace PlanText

}  // namespace quillmere
