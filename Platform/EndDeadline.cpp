#include "Platform/EndDeadline.hpp"

#include "Platform/TerminationSignals.hpp"

#include <cerrno>
#include <climits>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quillmere {

EndDeadline::EndDeadline(TerminationSignals& signals, std::chrono::milliseconds limit, End end) : signals_(signals) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "couldn't make the pipe of the deadline to end");
    }
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    thread_ = std::thread([this, limit, end = std::move(end)] { watch(limit, end); });
}

EndDeadline::~EndDeadline() {
    const char byte = 0;
    ssize_t written = -1;
    do {
        written = ::write(wakeWrite_, &byte, 1);
    } while (written < 0 && errno == EINTR);
    thread_.join();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void EndDeadline::endProcess(int status) { ::_exit(status); }

void EndDeadline::watch(std::chrono::milliseconds limit, const End& end) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point deadline = Steady::now() + limit;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0) {
            end(std::nullopt);
            return;
        }
        pollfd watched[2] = {{signals_.descriptor(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        const int timeout = left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
        const int ready = ::poll(watched, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Nothing can be watched: the shutdown goes on unbounded, as it
            // would have without this object.
            return;
        }
        if (watched[1].revents != 0) return;  // the shutdown is done
        if (watched[0].revents != 0) {
            for (const int signal : signals_.take()) {
                if (TerminationSignals::asksToEnd(signal)) {
                    end(signal);
                    return;
                }
            }
        }
    }
}

}  // namespace quillmere
