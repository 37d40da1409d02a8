#pragma once

#include <filesystem>

// One copy of the program per folder of files: an exclusive lock on a file in
// that folder, taken at launch and held until the process ends. The system
// releases it when the process ends in any way, a crash included, so a lock
// left behind never stands in the way of the next launch.
namespace quillmere::InstanceLock {

// Takes the lock on `file` (created, readable by its owner only, when missing;
// its content is never written) for the rest of the process's life. An
// existing file that can't be opened for writing is locked through a reading
// descriptor. True when this process holds it, now or from an earlier call;
// false when another process does. Throws std::system_error when the file
// can't be opened or locked for any other reason (with why it couldn't be
// made when it is missing from a folder that can't be written).
bool holdForProcessLife(const std::filesystem::path& file);

}  // namespace quillmere::InstanceLock
