/*
 * Polls a child with waits that don't block until it ends or time runs out, then decodes its exit
 * code from the raw status; either call reaps the child, so its pid must not be waited for again.
 */
#include "tests/support/ChildEnd.hpp"

#include "tests/support/BoundedWaits.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace quillmere::testkit {

std::optional<int> waitStatusWithin(pid_t child, std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = waitUntil(
        [&] {
            pid_t reaped = -1;
            do {
                reaped = ::waitpid(child, &status, WNOHANG);
            } while (reaped < 0 && errno == EINTR);
            return reaped != 0;
        },
        limit);
    if (ended) return status;
    ::kill(child, SIGKILL);
    // SIGKILL can't be caught, so this wait may block; it leaves no zombie behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

std::optional<int> exitStatusWithin(pid_t child, std::chrono::milliseconds limit) {
    const std::optional<int> status = waitStatusWithin(child, limit);
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
}

}  // namespace quillmere::testkit
