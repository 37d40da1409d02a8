#pragma once

namespace quillmere::AllocatorTuning {

// Peer messages and inventories run to hundreds of kilobytes and are built,
// sealed, sent and parsed on short-lived buffers in several threads. With the
// C library's default thresholds each such buffer is a fresh mapping (or the
// freed top of a thread's heap goes back to the system at once), so every
// message pays for page faults on every byte: ten times the cost of the
// cryptography. This keeps buffers up to 1 MiB on the heap and up to 64 MiB
// of freed heap for reuse; larger buffers stay mappings, which grow without
// copying. Call once, early in main, before threads start; programs, not
// libraries, decide this.
void keepLargeBuffersForReuse() noexcept;

}  // namespace quillmere::AllocatorTuning
