#include "Platform/AllocatorTuning.hpp"

namespace {

// The benchmarks measure the code as the app runs it, and the app tunes the
// allocator first thing in main.
const bool tuned = [] {
    quillmere::AllocatorTuning::keepLargeBuffersForReuse();
    return true;
}();

}  // namespace
