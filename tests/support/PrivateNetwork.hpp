#pragma once

#include "tests/support/TestRerun.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace quillmere::testkit {

// How a test that was run again in a network of its own ended.
using PrivateNetworkRun = TestRerun;

// Whether this process is such a second run.
bool insidePrivateNetwork();

// Runs the current test again, alone, in a child of this test program placed
// in user, network and process namespaces of its own with only a loopback
// interface, brought up: there every port is free and nothing reaches past
// this machine, whatever else it runs. The child and everything it starts end
// with it, at the latest after `limit`. Nothing, with the reason in `whyNot`,
// where this machine can't make such namespaces.
std::optional<PrivateNetworkRun> runCurrentTestInPrivateNetwork(std::string& whyNot,
                                                                std::chrono::seconds limit = std::chrono::seconds(300));

}  // namespace quillmere::testkit
