#include "tests/support/RecordingRestarter.hpp"

namespace quillmere::testkit {

void RecordingRestarter::restart(const std::vector<std::string>& processNames) {
    std::function<void(const std::vector<std::string>&)> hook;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(processNames);
        hook = onRestart_;
    }
    if (hook) hook(processNames);
}

void RecordingRestarter::setOnRestart(std::function<void(const std::vector<std::string>&)> hook) {
    std::lock_guard lock(mutex_);
    onRestart_ = std::move(hook);
}

std::vector<std::vector<std::string>> RecordingRestarter::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace quillmere::testkit
