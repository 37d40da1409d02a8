#pragma once

#include <functional>

namespace quillmere::testkit {

// Runs `work` to its end on a thread of its own on which the system refuses
// to bind any socket to an address ("Operation not permitted"), as a sandbox
// that may not serve refuses it: a server started there can listen on no
// port at all, whoever runs the test, root too. Threads that thread starts
// are refused as well; the rest of the process is untouched. Rethrows what
// `work` throws; throws std::runtime_error where the refusal can't be set up.
void runWhereBindingIsRefused(const std::function<void()>& work);

}  // namespace quillmere::testkit
