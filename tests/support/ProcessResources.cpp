/*
 * Counts and names what the kernel lists for this process under /proc/self, as a snapshot that may
 * change while it is taken.
 */
#include "tests/support/ProcessResources.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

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
    // Listing the descriptors opens one itself, which is counted in each snapshot alike, so two
    // snapshots still compare fairly.
    return ProcessResources{entries("/proc/self/fd"), entries("/proc/self/task")};
}

std::vector<std::string> ProcessResources::threadNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        // A thread that ends before its file is opened yields an empty name.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace quillmere::testkit
