/*
 * Compares a hash with the last applied one; with no applied hash, nothing is an echo.
 */
#include "SyncCore/Engine/EchoGuard.hpp"

namespace quillmere::EchoGuard {

bool isEcho(std::string_view hash, const ItemState& state) {
    return state.appliedHash && *state.appliedHash == hash;
}

}  // namespace quillmere::EchoGuard
