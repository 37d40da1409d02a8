#include "tests/support/ProcessResources.hpp"

#include <filesystem>

namespace quillmere::testkit {

namespace {

std::size_t entries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

}  // namespace

ProcessResources ProcessResources::current() {
    return ProcessResources{entries("/proc/self/fd"), entries("/proc/self/task")};
}

}  // namespace quillmere::testkit
