#pragma once

#include "Platform/Error.hpp"

namespace quillmere {

// Thrown by a wait that gave up because its caller asked it to stop. Whoever
// asked for the stop expects it and usually drops it without a word.
class CancellationError final : public Error {
public:
    CancellationError() : Error("The operation was cancelled") {}
};

}  // namespace quillmere
