#pragma once

#include <exception>
#include <string>

namespace quillmere {

// Thrown by a wait that gave up because its caller asked it to stop. Whoever
// asked for the stop expects it and usually drops it without a word.
class CancellationError final : public std::exception {
public:
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_ = "The operation was cancelled";
};

}  // namespace quillmere
