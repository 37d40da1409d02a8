#include "App/Worlds/ScratchWorld.hpp"

#include "App/Worlds/UITestWorld.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <system_error>

namespace quillmere {

namespace fs = std::filesystem;

ScratchWorld::ScratchWorld(const LaunchOptions& options) : options_(options) {
    const fs::path kept = UITestWorld::rootFolder(options);
    const bool worldThere = UITestWorld::existingRoot(kept).has_value();

    const fs::path copy = fs::temp_directory_path() / ("quillmere-world-copy-" + UUID::random().uuidString());
    if (const std::error_code made = FileSystem::ensurePrivateFolder(copy, FileSystem::ExistingFolder::refuse)) {
        throw SetupError::io(copy.string(), "couldn't make a folder for a copy of the world: " + made.message());
    }
    root_ = copy;
    if (worldThere) {
        // Links are copied as links: the world's own files are all the
        // pictures need, and a link's target is not the world's to copy.
        std::error_code error;
        fs::copy(kept, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error) {
            remove();
            throw SetupError::io(kept.string(), "couldn't copy the world: " + error.message());
        }
    }
    options_.uitestRoot = root_.string();
}

ScratchWorld::~ScratchWorld() {
    remove();
}

void ScratchWorld::remove() noexcept {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

}  // namespace quillmere
