#include "Platform/TerminationSignals.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <optional>
#include <csignal>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe is made once and kept for the life of the process: a handler
// running on another thread while an object goes away then never writes to a
// descriptor that was closed and perhaps reused.
struct Pipe {
    int read = -1;
    int write = -1;
};

const Pipe& signalPipe() {
    static const Pipe pipe = [] {
        int ends[2] = {-1, -1};
        // Neither end blocks: a full pipe already wakes its reader, and
        // reading what came must not wait for more.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::system_error(errno, std::generic_category(), "couldn't make the pipe for signals");
        }
        return Pipe{ends[0], ends[1]};
    }();
    return pipe;
}

std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");
std::atomic<bool> taken{false};

extern "C" void onTerminationSignal(int signal) {
    const int savedErrno = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // When the pipe is full the reader has been woken already.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

struct TerminationSignals::Previous {
    // What each signal did before; nothing for one left as it was.
    std::array<std::optional<struct sigaction>, handledSignals.size()> actions{};

    void restore() {
        for (std::size_t index = actions.size(); index > 0; --index) {
            if (actions[index - 1]) ::sigaction(handledSignals[index - 1], &*actions[index - 1], nullptr);
            actions[index - 1].reset();
        }
    }
};

TerminationSignals::TerminationSignals() : previous_(std::make_unique<Previous>()) {
    if (taken.exchange(true)) throw std::logic_error("the termination signals are already taken");
    try {
        writeEnd.store(signalPipe().write);
        struct sigaction action {};
        action.sa_handler = &onTerminationSignal;
        ::sigemptyset(&action.sa_mask);
        // Calls that a signal interrupts go on where they can, rather than
        // failing with EINTR in whichever thread it happened to reach.
        action.sa_flags = SA_RESTART;
        for (std::size_t index = 0; index < handledSignals.size(); ++index) {
            const int signal = handledSignals[index];
            struct sigaction inherited {};
            if (::sigaction(signal, nullptr, &inherited) != 0) {
                throw std::system_error(errno, std::generic_category(), "couldn't read the handler of " + name(signal));
            }
            // A program started under `nohup`, or in the background of a shell
            // that ignores Ctrl-C, was told to carry on through that signal.
            if (inherited.sa_handler == SIG_IGN) continue;
            if (::sigaction(signal, &action, nullptr) != 0) {
                throw std::system_error(errno, std::generic_category(),
                                        "couldn't set the handler of " + name(signal));
            }
            previous_->actions[index] = inherited;
        }
    } catch (...) {
        previous_->restore();
        taken.store(false);
        throw;
    }
}

bool TerminationSignals::handles(int signal) const {
    for (std::size_t index = 0; index < handledSignals.size(); ++index) {
        if (handledSignals[index] == signal) return previous_->actions[index].has_value();
    }
    return false;
}

TerminationSignals::~TerminationSignals() {
    previous_->restore();
    // What came and was never taken is not the next object's news.
    (void)take();
    taken.store(false);
}

int TerminationSignals::descriptor() const {
    return signalPipe().read;
}

std::vector<int> TerminationSignals::take() {
    std::vector<int> signals;
    std::array<unsigned char, 64> bytes{};
    while (true) {
        const ssize_t count = ::read(signalPipe().read, bytes.data(), bytes.size());
        if (count > 0) {
            signals.insert(signals.end(), bytes.begin(), bytes.begin() + count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return signals;  // drained (EAGAIN), or nothing more can be read
    }
}

bool TerminationSignals::asksToEnd(int signal) noexcept { return signal == SIGTERM || signal == SIGINT; }

std::string TerminationSignals::name(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return std::to_string(signal);
    }
}

}  // namespace quillmere
