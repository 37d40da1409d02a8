/*
 * Turns the kind of an install plan into a fixed title; the Homebrew title alone also carries the
 * plan's payload.
 */
#include "App/Core/Jobs/PlanText.hpp"

namespace quillmere::PlanText {

std::string title(const InstallPlan& plan, const std::string& /*peer*/) {
    switch (plan.kind()) {
        case InstallPlan::Kind::homebrewCask: return "Homebrew (" + plan.payload() + ")";
        case InstallPlan::Kind::developerSite: return "Get from the developer";
        case InstallPlan::Kind::webSearch: return "Search the web";
        case InstallPlan::Kind::appStore: return "Open in App Store";
        case InstallPlan::Kind::copyFromPeer: return "Not available";
    }
    // Covers a kind that no case returned for.
    return "Not available";
}

}  // namespace quillmere::PlanText
