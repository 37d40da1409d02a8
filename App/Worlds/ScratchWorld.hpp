#pragma once

#include "App/Core/Services/LaunchOptions.hpp"
#include "Platform/ProcessTemporaryFolder.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// A copy of a simulated world, for a run whose changes must not stay in the
// world a person keeps: the still pictures stage jobs, a failed pairing and
// more that nobody asked for. The copy is a new folder, readable by its owner
// only, in the system's temporary folder, holding what the world's folder
// holds (nothing when there is none yet); the world itself is only read, so a
// run that fails or is killed can't leave anything there either. The copy
// goes with the object, and with the process however it ends short of
// SIGKILL or a crash, its destructors run or not (see ProcessTemporaryFolder);
// what those leave, the next copy made removes.
class ScratchWorld {
public:
    // First removes the copies that earlier runs left and whose run is gone
    // (see `earlierCopiesLeft`), then copies the world `options` name. Throws
    // SetupError::io when what is there can't be a world (see
    // UITestWorld::existingRoot) or it can't be copied; nothing is left of a
    // copy begun.
    explicit ScratchWorld(const LaunchOptions& options);
    ScratchWorld(const ScratchWorld&) = delete;
    ScratchWorld& operator=(const ScratchWorld&) = delete;

    // The copy's folder, and the options given with it as the world's root.
    const std::filesystem::path& root() const { return copy_.path(); }
    const LaunchOptions& options() const { return options_; }

    // `said` (an error, say) with the copy's folder named as the kept world's:
    // the copy is gone by the time a person reads it.
    std::string namingTheKeptWorld(std::string said) const;

    // The copies of earlier runs that could not be removed, each with why.
    const std::vector<std::string>& earlierCopiesLeft() const { return earlierCopiesLeft_; }

    // Removes the copy now; why, when some of it could not be removed (a
    // later copy's sweep tries again). Nothing once it is gone.
    std::optional<std::string> remove();

private:
    std::vector<std::string> earlierCopiesLeft_;
    ProcessTemporaryFolder copy_;
    std::filesystem::path kept_;
    LaunchOptions options_;
};

}  // namespace quillmere
