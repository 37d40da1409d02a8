#include "App/Worlds/ScratchWorld.hpp"

#include "App/Worlds/UITestWorld.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <system_error>

namespace quillmere {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view copyNamePrefix = "quillmere-world-copy-";

// Before the new copy is made: a sweep never meets a copy of its own run.
std::vector<std::string> removeCopiesOfRunsGone() {
    return ProcessTemporaryFolder::removeAbandoned(copyNamePrefix).failures;
}

// The new copy's folder, or the error of a world that can't be copied.
ProcessTemporaryFolder folderForCopy() {
    try {
        return ProcessTemporaryFolder(copyNamePrefix);
    } catch (const std::system_error& error) {
        std::error_code unknown;
        const fs::path parent = fs::temp_directory_path(unknown);
        throw SetupError::io(unknown ? std::string("the temporary folder") : parent.string(),
                             "couldn't make a folder for a copy of the world: " + error.code().message());
    }
}

}  // namespace

ScratchWorld::ScratchWorld(const LaunchOptions& options)
    : earlierCopiesLeft_(removeCopiesOfRunsGone()), copy_(folderForCopy()), kept_(UITestWorld::rootFolder(options)),
      options_(options) {
    if (UITestWorld::existingRoot(kept_).has_value()) {
        // Links are copied as links: the world's own files are all the
        // pictures need, and a link's target is not the world's to copy.
        std::error_code error;
        fs::copy(kept_, root(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error) throw SetupError::io(kept_.string(), "couldn't copy the world: " + error.message());
    }
    options_.uitestRoot = root().string();
}

std::string ScratchWorld::namingTheKeptWorld(std::string said) const {
    // The copy's name holds a random UUID: nothing else in a text reads so.
    const std::string copy = root().string();
    const std::string kept = kept_.string();
    for (auto at = said.find(copy); at != std::string::npos; at = said.find(copy, at + kept.size())) {
        said.replace(at, copy.size(), kept);
    }
    return said;
}

std::optional<std::string> ScratchWorld::remove() {
    if (const std::error_code error = copy_.remove()) {
        return "couldn't remove the copy of the world " + root().string() + ": " + error.message();
    }
    return std::nullopt;
}

}  // namespace quillmere
