/*
 * Keeps a list of displays in memory and applies mode changes to it under one mutex, so a later
 * listing shows the switch. Tests script a failing listing, a withdrawn mode or a failure at a
 * chosen attempt beforehand, and read the recorded calls afterwards. A switch checks the mode
 * first and the scripted failure second, and changes the display only after both.
 */
#include "tests/support/FakeDisplayBackend.hpp"

#include "SyncCore/Desktop/DesktopError.hpp"

#include <algorithm>
#include <stdexcept>

namespace quillmere::testkit {

FakeDisplayBackend::FakeDisplayBackend(std::vector<DisplayInfo> displays) : displays_(std::move(displays)) {}

std::vector<DisplayInfo> FakeDisplayBackend::displays() {
    std::lock_guard lock(mutex_);
    ++listings_;
    if (listingFailure_) throw std::runtime_error(*listingFailure_);
    return displays_;
}

void FakeDisplayBackend::setMode(std::int32_t mode, std::uint32_t display) {
    std::lock_guard lock(mutex_);
    // Counted before the checks, so a refused switch uses up an attempt number too.
    const std::size_t attempt = attempts_++;
    auto target = std::find_if(displays_.begin(), displays_.end(), [&](const DisplayInfo& d) { return d.id == display; });
    const bool offered = target != displays_.end() && !withdrawn_.contains(mode) &&
                         std::any_of(target->modes.begin(), target->modes.end(),
                                     [&](const DisplayModeInfo& m) { return m.id == mode; });
    if (!offered) throw DesktopError::displayModeMissing(display, mode);
    if (failAt_ && *failAt_ == attempt) throw DesktopError::displayConfigurationFailed("configure", 1001);
    target->currentModeID = mode;
    calls_.emplace_back(mode, display);
}

void FakeDisplayBackend::setDisplays(std::vector<DisplayInfo> displays) {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
}

void FakeDisplayBackend::failListing(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    listingFailure_ = std::move(message);
}

void FakeDisplayBackend::withdraw(std::int32_t mode) {
    std::lock_guard lock(mutex_);
    withdrawn_.insert(mode);
}

void FakeDisplayBackend::failSetModeAt(std::size_t n) {
    std::lock_guard lock(mutex_);
    // Attempts number from 0: after 3 calls, n = 1 gives 4, so the next call gets past this check
    // and the one after it fails, once.
    failAt_ = attempts_ + n;
}

std::vector<std::pair<std::int32_t, std::uint32_t>> FakeDisplayBackend::setModeCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t FakeDisplayBackend::listingCount() const {
    std::lock_guard lock(mutex_);
    return listings_;
}

}  // namespace quillmere::testkit
