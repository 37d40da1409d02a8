#pragma once

#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ProcessResources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace quillmere::testkit {

// A peer server joins its threads when it is stopped or its last handle is
// released. A program whose servers may outlive its tests (a simulated
// world's virtual Mac is kept until the world is shut down; a handle may be let go
// by a handler still answering, which leaves that one thread to end by
// itself) includes this: it waits for them (bounded) before it ends, so what
// those threads still hold (the crypto library's per-thread state among it)
// is given back rather than reported as lost by the leak checker.
class PeerThreadsEnd final : public ::testing::Environment {
public:
    static std::size_t peerThreads() {
        const std::vector<std::string> names = ProcessResources::threadNames();
        return static_cast<std::size_t>(
            std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.starts_with("peer."); }));
    }
    void TearDown() override { waitUntil([] { return peerThreads() == 0; }); }
};
inline ::testing::Environment* const peerThreadsEnd = ::testing::AddGlobalTestEnvironment(new PeerThreadsEnd);

}  // namespace quillmere::testkit
