#pragma once

#include "SyncCore/Setup/Inventory/InventoryHashing.hpp"

#include <functional>
#include <string>
#include <utility>

namespace quillmere {

// How an app came onto the Mac: from the App Store, through a Homebrew cask
// (whose token it carries) or by any other way.
class AppSource {
public:
    enum class Kind { appStore, homebrewCask, direct };

    static AppSource appStore() { return AppSource(Kind::appStore, {}); }
    static AppSource homebrewCask(std::string token) { return AppSource(Kind::homebrewCask, std::move(token)); }
    static AppSource direct() { return AppSource(Kind::direct, {}); }

    Kind kind() const noexcept { return kind_; }
    // The cask token; empty for the other kinds.
    const std::string& caskToken() const noexcept { return token_; }

    friend bool operator==(const AppSource&, const AppSource&) = default;

private:
    AppSource(Kind kind, std::string token) : kind_(kind), token_(std::move(token)) {}

    Kind kind_;
    std::string token_;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::AppSource> {
    std::size_t operator()(const quillmere::AppSource& source) const noexcept {
        std::size_t seed = static_cast<std::size_t>(source.kind());
        quillmere::inventoryhash::add(seed, source.caskToken());
        return seed;
    }
};
