#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere::testkit {

// What this process holds right now, as the system lists it.
struct ProcessResources {
    std::size_t openDescriptors = 0;  // entries of /proc/self/fd
    std::size_t threads = 0;          // entries of /proc/self/task

    static ProcessResources current();
    // The name of each thread of this process (what /proc/self/task/*/comm says).
    static std::vector<std::string> threadNames();
    friend bool operator==(const ProcessResources&, const ProcessResources&) = default;
    friend void PrintTo(const ProcessResources& r, std::ostream* out) {
        *out << r.openDescriptors << " descriptors, " << r.threads << " threads";
    }
};

}  // namespace quillmere::testkit
