#pragma once

#include "SyncCore/Model/ItemState.hpp"

#include <string_view>

namespace quillmere::EchoGuard {

// True for the capture that follows the engine's own apply of a published copy
// (its re-captured hash is kept as the applied hash), so the watcher's reaction
// to that write is never published back as a local edit.
bool isEcho(std::string_view hash, const ItemState& state);

}  // namespace quillmere::EchoGuard
