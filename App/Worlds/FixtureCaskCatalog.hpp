#pragma once

#include "SyncCore/Setup/Comparison/CaskCatalog.hpp"

// UITestWorld is a namespace: the world assembly adds its own members to it.
namespace quillmere::UITestWorld {

// The cask catalogue that comparisons use in the simulated worlds: one cask,
// "fixture-tool", which installs "Fixture Tool.app" and whose homepage is an
// example site's page "/fixture-tool". Built on first use, then shared.
const CaskCatalog& caskCatalogFixture();

}  // namespace quillmere::UITestWorld
