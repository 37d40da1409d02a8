#include "Platform/EndDeadline.hpp"

#include "Platform/ChildProcess.hpp"
#include "Platform/ProcessTemporaryFolder.hpp"
#include "Platform/TerminationSignals.hpp"

#include <cerrno>
#include <climits>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// Writes all of `text` to `fd` unless it would have to wait; stops at the
// first refusal.
void writeUnlessItWaits(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Writes to `fd`, whose blocking this process must leave as it is, only what
// it takes without waiting: nothing unless it has room now, and then no more
// than a pipe takes whole in one write. A longer text is cut and keeps its
// line's end.
void writeWhatFitsAtOnce(int fd, std::string_view text) noexcept {
    pollfd room{fd, POLLOUT, 0};
    int ready = -1;
    do {
        ready = ::poll(&room, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1 || (room.revents & POLLOUT) == 0 || (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    char cut[PIPE_BUF];
    if (text.size() > sizeof cut) {
        text.copy(cut, sizeof cut - 1);
        cut[sizeof cut - 1] = '\n';
        text = std::string_view(cut, sizeof cut);
    }
    ssize_t written = -1;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
}

// Standard error as it is, without the logger's lock or the stream's: a
// thread stuck writing holds both. Only on the way to the end: SIGPIPE stays
// blocked on this thread.
void writeToStandardErrorAtOnce(std::string_view text) noexcept {
    if (text.empty()) return;
    // A reader gone meanwhile must not make the end SIGPIPE's instead of the
    // status asked for.
    sigset_t brokenPipe;
    ::sigemptyset(&brokenPipe);
    ::sigaddset(&brokenPipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    struct stat standardError {};
    if (::fstat(STDERR_FILENO, &standardError) != 0) return;
    // A file takes what is written without a reader to wait for.
    if (S_ISREG(standardError.st_mode)) {
        writeUnlessItWaits(STDERR_FILENO, text);
        return;
    }
    // The system journal's stream.
    if (S_ISSOCK(standardError.st_mode)) {
        [[maybe_unused]] const ssize_t sent =
            ::send(STDERR_FILENO, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return;
    }
    // A pipe or a terminal: opened anew, so that not blocking is this
    // description's own and the one shared with other processes stays as it
    // was. With no reader left, or no descriptor to spare, the line is dropped.
    const int own = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        writeUnlessItWaits(own, text);
        ::close(own);
        return;
    }
    // Another user's pipe or terminal (a launch through sudo -u or su, a
    // container's user) can't be opened anew, though the descriptor this
    // process was given takes writes.
    if (errno == EACCES || errno == EPERM) writeWhatFitsAtOnce(STDERR_FILENO, text);
}

}  // namespace

EndDeadline::EndDeadline(TerminationSignals& signals, std::chrono::milliseconds limit, End end,
                         const StartThread& start)
    : signals_(signals) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "couldn't make the pipe of the deadline to end");
    }
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    try {
        auto watching = [this, limit, end = std::move(end)] { watch(limit, end); };
        thread_ = start ? start(std::move(watching)) : std::thread(std::move(watching));
    } catch (...) {
        ::close(wakeRead_);
        ::close(wakeWrite_);
        throw;
    }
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

void EndDeadline::endProcess(int status, std::string_view lastWords) {
    // What only reads for the program is of no use once it is gone.
    ChildProcess::endGroupsOfProgram();
    // Nothing of the process's own is left in the temporary folder: no
    // destructor would remove it now.
    ProcessTemporaryFolder::removeAllAtOnce();
    writeToStandardErrorAtOnce(lastWords);
    ::_exit(status);
}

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
