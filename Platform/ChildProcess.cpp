#include "Platform/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <system_error>

extern char** environ;

namespace quillmere {

namespace {

std::string errorText(int code) {
    char buffer[256];
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

void closeQuietly(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The groups a forced end of the program takes along, one slot per running
// child (0: free). Read right before _exit, so only atomics: a child started
// while every slot is taken still has its bound, just not this.
using GroupSlot = std::atomic<pid_t>;
static_assert(GroupSlot::is_always_lock_free);
std::array<GroupSlot, 256> groupsOfProgram{};
// Children that end with the program and are being started now: until they
// have their slot, a forced end waits for them, and once it has begun, none
// starts any more.
std::atomic<int> groupsStarting{0};
std::atomic<bool> programEnding{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Counts a child that ends with the program as starting, for as long as it lives.
class StartingGroup {
public:
    explicit StartingGroup(bool counted) : counted_(counted) {
        if (counted_) groupsStarting.fetch_add(1);
    }
    ~StartingGroup() {
        if (counted_) groupsStarting.fetch_sub(1);
    }
    StartingGroup(const StartingGroup&) = delete;
    StartingGroup& operator=(const StartingGroup&) = delete;

private:
    bool counted_;
};

bool enterGroup(pid_t group) noexcept {
    for (GroupSlot& slot : groupsOfProgram) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, group)) return true;
    }
    return false;
}

// Before the child is waited for: until then its number can't name another group.
void leaveGroup(pid_t group) noexcept {
    for (GroupSlot& slot : groupsOfProgram) {
        pid_t taken = group;
        if (slot.compare_exchange_strong(taken, 0)) return;
    }
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

}  // namespace

ChildProcess::Stop::Stop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "couldn't make the descriptor to stop children");
}

ChildProcess::Stop::~Stop() { closeQuietly(fd_); }

void ChildProcess::Stop::fire() noexcept {
    // Never read: it stays readable for every wait that watches it.
    const std::uint64_t one = 1;
    ssize_t written = -1;
    do {
        written = ::write(fd_, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

bool ChildProcess::Stop::fired() const noexcept {
    pollfd watched{fd_, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0;
}

void ChildProcess::endGroupsOfProgram() noexcept {
    programEnding.store(true);
    // A child started on another thread just now takes its slot within
    // moments; a thread that doesn't get to run in half a second is not waited for.
    for (int wait = 0; wait < 500 && groupsStarting.load() > 0; ++wait) {
        timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    for (const GroupSlot& slot : groupsOfProgram) {
        const pid_t group = slot.load();
        if (group > 0) ::kill(-group, SIGKILL);
    }
}

std::vector<std::string> ChildProcess::mergedEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::map<std::string, std::string> variables;
    std::vector<std::string> order;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        std::string name(text.substr(0, equals));
        std::string value = equals == std::string_view::npos ? std::string() : std::string(text.substr(equals + 1));
        if (variables.emplace(name, std::move(value)).second) order.push_back(std::move(name));
    }
    for (const auto& [name, value] : extra) {
        if (variables.insert_or_assign(name, value).second) order.push_back(name);
    }
    std::vector<std::string> out;
    out.reserve(order.size());
    for (const auto& name : order) out.push_back(name + "=" + variables[name]);
    return out;
}

std::optional<std::string> ChildProcess::start(const Launch& launch, ChildProcess& child) {
    const bool endsWithProgram = launch.ownGroup && launch.endsWithProgram;
    const StartingGroup starting(endsWithProgram);
    if (endsWithProgram && programEnding.load()) return std::string("the program is ending");
    SpawnSetup setup;
    std::array<int, 2> outPipe{-1, -1};
    std::array<int, 2> errPipe{-1, -1};
    auto closeAll = [&] {
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) closeQuietly(*fd);
    };

    if (launch.output == Output::pipes) {
        // Close-on-exec so that children started at the same time by other runs
        // don't hold our write ends open and keep us from seeing end-of-file.
        if (::pipe2(outPipe.data(), O_CLOEXEC) != 0 || ::pipe2(errPipe.data(), O_CLOEXEC) != 0) {
            const int code = errno;
            closeAll();
            return errorText(code);
        }
        posix_spawn_file_actions_adddup2(&setup.actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&setup.actions, errPipe[1], STDERR_FILENO);
    }
    if (launch.input == Input::nullDevice) {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that some library opened without close-on-exec stay with us.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif

    // A child starts with no blocked signals and with the signals this process may
    // ignore (a server ignores SIGPIPE) back at their defaults.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (launch.ownGroup) {
        posix_spawnattr_setpgroup(&setup.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&setup.attributes, flags);

    std::vector<char*> argv;
    argv.reserve(launch.arguments.size() + 2);
    argv.push_back(const_cast<char*>(launch.executable.c_str()));
    for (const auto& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    char** environment = environ;
    if (launch.environment) {
        envp.reserve(launch.environment->size() + 1);
        for (const auto& entry : *launch.environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        environment = envp.data();
    }

    pid_t pid = -1;
    const int code = ::posix_spawn(&pid, launch.executable.c_str(), &setup.actions, &setup.attributes,
                                   argv.data(), environment);
    closeQuietly(outPipe[1]);
    closeQuietly(errPipe[1]);
    if (code != 0) {
        closeAll();
        return errorText(code);
    }
    child.pid_ = pid;
    child.stdoutFD_ = outPipe[0];
    child.stderrFD_ = errPipe[0];
    if (launch.ownGroup) {
        // Through syscall: glibc 2.36 declares pidfd_open without C linkage.
        child.pidFD_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (child.pidFD_ < 0) {
            // A child whose wait can't be bounded is not left running.
            const int failure = errno;
            ::kill(-pid, SIGKILL);
            child.closePipes();
            child.wait();
            return errorText(failure);
        }
        child.registered_ = endsWithProgram && enterGroup(pid);
    }
    return std::nullopt;
}

ChildProcess::~ChildProcess() {
    closePipes();
    if (pid_ > 0) {
        // Never leave a zombie behind, also when a run ends with an exception;
        // a child of its own group is not waited for without bound.
        if (pidFD_ >= 0) {
            endGroup(std::chrono::milliseconds(0));
        } else {
            wait();
        }
    }
}

void ChildProcess::forget() noexcept {
    if (registered_) leaveGroup(pid_);
    registered_ = false;
    closeQuietly(pidFD_);
}

void ChildProcess::closePipes() noexcept {
    closeQuietly(stdoutFD_);
    closeQuietly(stderrFD_);
}

void ChildProcess::readReady(short stdoutEvents, short stderrEvents,
                             const std::function<void(int stream, std::string_view chunk)>& onChunk) {
    std::array<char, 65536> buffer;
    for (int stream = 0; stream < 2; ++stream) {
        int& fd = stream == 0 ? stdoutFD_ : stderrFD_;
        if (fd < 0 || (stream == 0 ? stdoutEvents : stderrEvents) == 0) continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            onChunk(stream, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            closeQuietly(fd);
        }
    }
}

void ChildProcess::readOutput(const std::function<void(int stream, std::string_view chunk)>& onChunk) {
    while (stdoutFD_ >= 0 || stderrFD_ >= 0) {
        std::array<pollfd, 2> fds{pollfd{stdoutFD_, POLLIN, 0}, pollfd{stderrFD_, POLLIN, 0}};
        // poll ignores negative descriptors, so a stream already at its end drops out.
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            closePipes();
            return;
        }
        readReady(fds[0].revents, fds[1].revents, onChunk);
    }
}

ChildProcess::Collected ChildProcess::collect(const std::function<void(int stream, std::string_view chunk)>& onChunk,
                                              std::chrono::steady_clock::time_point deadline, const Stop* stop) {
    bool ended = pidFD_ < 0;
    while (stdoutFD_ >= 0 || stderrFD_ >= 0 || !ended) {
        const int left = millisecondsUntil(deadline);
        if (left == 0) return Collected::timedOut;
        // poll ignores negative descriptors: what has ended drops out.
        std::array<pollfd, 4> fds{pollfd{stdoutFD_, POLLIN, 0}, pollfd{stderrFD_, POLLIN, 0},
                                  pollfd{ended ? -1 : pidFD_, POLLIN, 0},
                                  pollfd{stop != nullptr ? stop->fd_ : -1, POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), left);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Collected::timedOut;  // nothing can be watched: no longer than this
        }
        if (fds[3].revents != 0) return Collected::stopped;
        if (fds[2].revents != 0) ended = true;
        readReady(fds[0].revents, fds[1].revents, onChunk);
    }
    return Collected::finished;
}

std::int32_t ChildProcess::endGroup(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    if (pidFD_ < 0) return wait();  // not a group of its own: nothing to end it with
    ::kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (true) {
        pollfd ended{pidFD_, POLLIN, 0};
        const int ready = ::poll(&ended, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        break;
    }
    // The child is not waited for yet, so its number still names its group:
    // what ignored the request, or outlived the child, goes now.
    ::kill(-pid_, SIGKILL);
    closePipes();
    return wait();
}

std::int32_t ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    forget();
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    pid_ = -1;
    if (result < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return status;
}

}  // namespace quillmere
