#pragma once

#include "SyncCore/Engine/ProcessRestarter.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::testkit {

// Restarts nothing; keeps every list of process names it was handed, in order,
// and runs an optional hook with each (to note the time or the order of steps).
class RecordingRestarter final : public ProcessRestarter {
public:
    void restart(const std::vector<std::string>& processNames) override;

    void setOnRestart(std::function<void(const std::vector<std::string>&)> hook);
    std::vector<std::vector<std::string>> calls() const;

private:
    mutable std::mutex mutex_;
    std::function<void(const std::vector<std::string>&)> onRestart_;
    std::vector<std::vector<std::string>> calls_;
};

}  // namespace quillmere::testkit
