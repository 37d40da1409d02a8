#include "Platform/AllocatorTuning.hpp"

#include <malloc.h>

namespace quillmere::AllocatorTuning {

void keepLargeBuffersForReuse() noexcept {
#if defined(__GLIBC__)
    // Setting either threshold also turns off the library's own adjustment of
    // both, so both are set.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace quillmere::AllocatorTuning
