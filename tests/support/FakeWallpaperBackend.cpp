/*
 * Keeps a pretend wallpaper in memory: the test scripts the current choice, the known paths and
 * the failures, and the code under test reads and sets against them. One mutex guards all of that
 * state, so the test and the code may run on different threads, and the getters hand out copies. A
 * scripted failure stays in force until it is replaced or cleared with nullopt.
 */
#include "tests/support/FakeWallpaperBackend.hpp"

#include "SyncCore/Desktop/DesktopError.hpp"

#include <stdexcept>

namespace quillmere::testkit {

FakeWallpaperBackend::FakeWallpaperBackend(std::optional<WallpaperChoice> current) : current_(std::move(current)) {}

std::optional<WallpaperChoice> FakeWallpaperBackend::current() {
    std::lock_guard lock(mutex_);
    if (currentFailure_) throw std::runtime_error(*currentFailure_);
    return current_;
}

bool FakeWallpaperBackend::fileExists(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Recorded before the lookup, so unknown paths are listed too and a path asked about twice
    // appears twice.
    checks_.push_back(path);
    return files_.contains(path);
}

void FakeWallpaperBackend::setFile(const std::string& path, const std::optional<WallpaperImageOptions>& options) {
    std::lock_guard lock(mutex_);
    // Thrown before anything is recorded: a failed set leaves the call list and the current choice
    // as they were.
    if (setFailure_) throw DesktopError::wallpaperSetFailed(*setFailure_);
    calls_.emplace_back(path, options);
    current_ = WallpaperChoice::file(path, options);
}

void FakeWallpaperBackend::setCurrent(std::optional<WallpaperChoice> choice) {
    std::lock_guard lock(mutex_);
    current_ = std::move(choice);
}

void FakeWallpaperBackend::failCurrent(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    currentFailure_ = std::move(message);
}

void FakeWallpaperBackend::failSetFile(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    setFailure_ = std::move(message);
}

void FakeWallpaperBackend::addFile(std::string path) {
    std::lock_guard lock(mutex_);
    files_.insert(std::move(path));
}

std::vector<FakeWallpaperBackend::SetCall> FakeWallpaperBackend::setFileCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeWallpaperBackend::existenceChecks() const {
    std::lock_guard lock(mutex_);
    return checks_;
}

}  // namespace quillmere::testkit
