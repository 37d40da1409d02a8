#pragma once

#include "SyncCore/Desktop/DisplayBackend.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testkit {

// Scripted displays. setMode records each call and, as the system would, moves
// the display to the mode; a mode taken back with `withdraw` is no longer found
// when switching, as if it vanished between listing and switching.
class FakeDisplayBackend final : public DisplayBackend {
public:
    explicit FakeDisplayBackend(std::vector<DisplayInfo> displays = {});

    std::vector<DisplayInfo> displays() override;
    void setMode(std::int32_t mode, std::uint32_t display) override;

    void setDisplays(std::vector<DisplayInfo> displays);
    // displays() throws std::runtime_error with this text while set.
    void failListing(std::optional<std::string> message);
    void withdraw(std::int32_t mode);
    // The n-th setMode call from now (0 for the next) throws
    // DesktopError::displayConfigurationFailed at "configure".
    void failSetModeAt(std::size_t n);

    // (mode, display) of every successful setMode, in order.
    std::vector<std::pair<std::int32_t, std::uint32_t>> setModeCalls() const;
    std::size_t listingCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<DisplayInfo> displays_;
    std::optional<std::string> listingFailure_;
    std::set<std::int32_t> withdrawn_;
    std::optional<std::size_t> failAt_;
    std::size_t attempts_ = 0;
    std::size_t listings_ = 0;
    std::vector<std::pair<std::int32_t, std::uint32_t>> calls_;
};

}  // namespace quillmere::testkit
