#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillmere {

// The main window's pages, in sidebar order. A section is known by its raw
// value, which is also the tail of its sidebar row's identifier.
enum class SidebarSection { overview, progress, apps, tools, settings, activity };

inline constexpr std::array<SidebarSection, 6> allSidebarSections{
    SidebarSection::overview, SidebarSection::progress, SidebarSection::apps,
    SidebarSection::tools,    SidebarSection::settings, SidebarSection::activity};

constexpr std::string_view rawValue(SidebarSection section) noexcept {
    switch (section) {
        case SidebarSection::overview: return "overview";
        case SidebarSection::progress: return "progress";
        case SidebarSection::apps: return "apps";
        case SidebarSection::tools: return "tools";
        case SidebarSection::settings: return "settings";
        case SidebarSection::activity: return "activity";
    }
    return "overview";
}

// The section with that raw value; nothing for any other text.
constexpr std::optional<SidebarSection> sidebarSection(std::string_view raw) noexcept {
    for (SidebarSection section : allSidebarSections) {
        if (rawValue(section) == raw) return section;
    }
    return std::nullopt;
}

}  // namespace quillmere
