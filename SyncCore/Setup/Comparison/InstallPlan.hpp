#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// One way to get a missing app onto this Mac.
class InstallPlan {
public:
    enum class Kind { homebrewCask, appStore, copyFromPeer, developerSite, webSearch };

    static InstallPlan homebrewCask(std::string token) { return InstallPlan(Kind::homebrewCask, std::move(token)); }
    static InstallPlan appStore() { return InstallPlan(Kind::appStore, {}); }
    // Offered only when the caller asks for copying from the other Mac; nothing
    // here carries it out.
    static InstallPlan copyFromPeer() { return InstallPlan(Kind::copyFromPeer, {}); }
    static InstallPlan developerSite(std::string address) {
        return InstallPlan(Kind::developerSite, std::move(address));
    }
    static InstallPlan webSearch(std::string query) { return InstallPlan(Kind::webSearch, std::move(query)); }

    Kind kind() const noexcept { return kind_; }
    // The cask token, the site's address or the search query; empty otherwise.
    const std::string& payload() const noexcept { return payload_; }

    // The plan that can run on this Mac: the preferred one unless it needs
    // Homebrew that this Mac lacks, then the first plan without Homebrew, else none.
    static std::optional<InstallPlan> runnable(const InstallPlan& preferred, const std::vector<InstallPlan>& plans,
                                               bool hasHomebrew);

    friend bool operator==(const InstallPlan&, const InstallPlan&) = default;

private:
    InstallPlan(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::InstallPlan> {
    std::size_t operator()(const quillmere::InstallPlan& plan) const noexcept {
        return std::hash<std::string>{}(plan.payload()) * 31 + static_cast<std::size_t>(plan.kind());
    }
};
