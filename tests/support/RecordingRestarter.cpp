/*
 * Notes each call and picks its hook and answer under one lock, so a call works from one
 * consistent setting even while another thread changes it.
 */
#include "tests/support/RecordingRestarter.hpp"

namespace quillmere::testkit {

bool RecordingRestarter::restart(const std::vector<std::string>& processNames) {
    std::function<void(const std::vector<std::string>&)> hook;
    bool restarted = false;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(processNames);
        hook = onRestart_;
        // An empty list counts as nothing restarted.
        restarted = findsProcesses_ && !processNames.empty();
    }
    // The hook runs unlocked on a copy, so it may call back into this object without deadlock.
    if (hook) hook(processNames);
    return restarted;
}

void RecordingRestarter::setOnRestart(std::function<void(const std::vector<std::string>&)> hook) {
    std::lock_guard lock(mutex_);
    onRestart_ = std::move(hook);
}

void RecordingRestarter::setFindsProcesses(bool finds) {
    std::lock_guard lock(mutex_);
    findsProcesses_ = finds;
}

std::vector<std::vector<std::string>> RecordingRestarter::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace quillmere::testkit
