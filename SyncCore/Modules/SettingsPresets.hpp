#pragma once

#include "SyncCore/Modules/DefaultsDomainModule.hpp"
#include "SyncCore/Modules/DefaultsModuleSpec.hpp"
#include "SyncCore/Preferences/PreferencesStore.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings areas that live in plain defaults domains. Each spec is built
// once, on first use, safely from any thread.
namespace quillmere::SettingsPresets {

const DefaultsModuleSpec& finder();
const DefaultsModuleSpec& hotcorners();
const DefaultsModuleSpec& trackpad();
const DefaultsModuleSpec& keyboard();
const DefaultsModuleSpec& menubar();
const DefaultsModuleSpec& appearance();
const DefaultsModuleSpec& screenshots();
const DefaultsModuleSpec& missioncontrol();
const DefaultsModuleSpec& mouse();
const DefaultsModuleSpec& sound();
const DefaultsModuleSpec& desktop();
const DefaultsModuleSpec& lockscreen();
const DefaultsModuleSpec& accessibility();

// The thirteen, from Finder to Accessibility.
const std::vector<DefaultsModuleSpec>& all();

// The first preset with exactly this id.
std::optional<DefaultsModuleSpec> spec(std::string_view id);

// One module per preset, in the order of `all()`, over one store and home folder.
std::vector<std::shared_ptr<DefaultsDomainModule>> modules(std::shared_ptr<PreferencesStore> store,
                                                           const std::string& home);

}  // namespace quillmere::SettingsPresets
