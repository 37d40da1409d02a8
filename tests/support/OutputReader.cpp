/*
 * Collects a child's output on a background thread while other threads read it under a lock.
 */
#include "tests/support/OutputReader.hpp"

namespace quillmere::testkit {

void OutputReader::start(ChildProcess& child) {
    thread_ = std::thread([this, &child] {
        child.readOutput([this](int, std::string_view chunk) {
            std::lock_guard lock(mutex_);
            text_.append(chunk);
        });
        // Set after the last append, so text() read once ended() holds is complete.
        ended_ = true;
    });
}

std::string OutputReader::text() {
    std::lock_guard lock(mutex_);
    return text_;
}

void OutputReader::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace quillmere::testkit
