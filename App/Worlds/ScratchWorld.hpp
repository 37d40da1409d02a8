#pragma once

#include "App/Core/Services/LaunchOptions.hpp"

#include <filesystem>

namespace quillmere {

// A copy of a simulated world, for a run whose changes must not stay in the
// world a person keeps: the still pictures stage jobs, a failed pairing and
// more that nobody asked for. The copy is a new folder, readable by its owner
// only, in the system's temporary folder, holding what the world's folder
// holds (nothing when there is none yet); the world itself is only read, so a
// run that fails or is killed can't leave anything there either. The copy
// goes with the object.
class ScratchWorld {
public:
    // Copies the world `options` name. Throws SetupError::io when what is
    // there can't be a world (see UITestWorld::existingRoot) or it can't be
    // copied; nothing is left of a copy begun.
    explicit ScratchWorld(const LaunchOptions& options);
    ~ScratchWorld();
    ScratchWorld(const ScratchWorld&) = delete;
    ScratchWorld& operator=(const ScratchWorld&) = delete;

    // The copy's folder, and the options given with it as the world's root.
    const std::filesystem::path& root() const { return root_; }
    const LaunchOptions& options() const { return options_; }

private:
    void remove() noexcept;

    std::filesystem::path root_;
    LaunchOptions options_;
};

}  // namespace quillmere
