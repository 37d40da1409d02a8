/*
 * Sets and reads the calling thread's name through pthread calls, first shortening it to a length
 * the system accepts.
 */
#include "Platform/ThreadName.hpp"

#include <pthread.h>

namespace quillmere::ThreadName {

namespace {
constexpr std::size_t systemLimit = 15;
}

std::string systemForm(std::string_view name) {
    while (name.size() > systemLimit) {
        const std::size_t dot = name.find('.');
        // A dot at the very end isn't cut at, since that would leave an empty name.
        if (dot == std::string_view::npos || dot + 1 == name.size()) break;
        name.remove_prefix(dot + 1);
    }
    return std::string(name.substr(0, systemLimit));
}

void setCurrent(std::string_view name) {
    pthread_setname_np(pthread_self(), systemForm(name).c_str());
}

std::string current() {
    // One byte more than the limit, for the terminating zero.
    char buffer[systemLimit + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
    return buffer;
}

}  // namespace quillmere::ThreadName
