#pragma once

#include "SyncCore/Engine/ProcessRestarter.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::testkit {

// Restarts nothing; keeps every list of process names it was handed, in order,
// and runs an optional hook with each (to note the time or the order of steps).
// It answers as a Mac's restarter does when each named process runs (some
// process was restarted), unless told to answer as one that found none.
class RecordingRestarter final : public ProcessRestarter {
public:
    bool restart(const std::vector<std::string>& processNames) override;

    void setOnRestart(std::function<void(const std::vector<std::string>&)> hook);
    // Whether the names it is handed count as restarted from now on.
    void setFindsProcesses(bool finds);
    std::vector<std::vector<std::string>> calls() const;

private:
    mutable std::mutex mutex_;
    std::function<void(const std::vector<std::string>&)> onRestart_;
    std::vector<std::vector<std::string>> calls_;
    bool findsProcesses_ = true;
};

}  // namespace quillmere::testkit
