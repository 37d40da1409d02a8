/*
 * Holds a one-cask catalogue in a function-local static, so each call returns the same object.
 */
#include "App/Worlds/FixtureCaskCatalog.hpp"

namespace quillmere::UITestWorld {

const CaskCatalog& caskCatalogFixture() {
    static const CaskCatalog catalog({CaskCatalog::Entry{
        "fixture-tool", "https://example.com/fixture-tool", {"Fixture Tool.app"}}});
    return catalog;
}

}  // namespace quillmere::UITestWorld
