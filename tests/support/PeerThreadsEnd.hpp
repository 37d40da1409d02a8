#pragma once

#include "tests/support/BoundedWaits.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace quillmere::testkit {

// A peer server joins its threads when it is stopped or its last handle is
// released. A program whose servers may outlive its tests (the simulated
// world's virtual Mac is kept for the whole process; a handle may be let go
// by a handler still answering, which leaves that one thread to end by
// itself) includes this: it waits for them (bounded) before it ends, so what
// those threads still hold (the crypto library's per-thread state among it)
// is given back rather than reported as lost by the leak checker.
class PeerThreadsEnd final : public ::testing::Environment {
public:
    static std::size_t peerThreads() {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name.starts_with("peer.")) ++count;
        }
        return count;
    }
    void TearDown() override { waitUntil([] { return peerThreads() == 0; }); }
};
inline ::testing::Environment* const peerThreadsEnd = ::testing::AddGlobalTestEnvironment(new PeerThreadsEnd);

}  // namespace quillmere::testkit
