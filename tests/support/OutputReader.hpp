#pragma once

#include "Platform/ChildProcess.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace quillmere::testkit {

// What a started child writes on its standard output and error, in the order
// it comes, collected on a thread of its own until both reach their end (the
// child and whatever it started with them have ended).
class OutputReader {
public:
    OutputReader() = default;
    // Joins the thread: the child must have ended or been killed by then.
    ~OutputReader() { join(); }
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;

    // Reads `child`, which must outlive this object's reading, from now on.
    void start(ChildProcess& child);
    // Everything read so far.
    std::string text();
    bool ended() const { return ended_; }
    void join();

private:
    std::thread thread_;
    std::atomic<bool> ended_{false};
    std::mutex mutex_;
    std::string text_;
};

}  // namespace quillmere::testkit
