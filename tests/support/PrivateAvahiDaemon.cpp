/*
 * Writes the configuration for a bus and an avahi-daemon into the test's folder, then starts a
 * shell script under unshare that sets up the namespaces and the bus. Object and script talk in
 * lines over a socket pair: the script first answers "ready" or a failure, then takes "start" and
 * "stop" and confirms each. That socket pair is also what keeps the namespaces alive, since
 * closing the test's end lets the script run out of input and end. The bus socket lives in a
 * folder kept per process, apart from the caller's folder, so its address stays the same from one
 * daemon to the next.
 */
#include "tests/support/PrivateAvahiDaemon.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace quillmere::testkit {

namespace {

// Runs as the first process of the new namespaces; when it ends, the kernel
// ends everything else in them. Its standard input and output are the test's
// control line: "start" and "stop" the daemon; end of input ends it all.
constexpr const char* controlScript = R"SH(
set -u
dir=$1
PATH=/usr/sbin:/usr/bin:/sbin:/bin
fail() { echo "failed: $*"; exit 1; }
for program in ip mount dbus-daemon avahi-daemon; do
  command -v "$program" >/dev/null 2>&1 || fail "$program is not installed"
done
ip link set lo up 2>>"$dir/daemon.log" || fail "bringing up the namespace's loopback interface"
mount -t tmpfs tmpfs /run 2>>"$dir/daemon.log" || fail "mounting a private /run"
mkdir -p /run/avahi-daemon || fail "making /run/avahi-daemon"
mount --bind "$dir/passwd" /etc/passwd 2>>"$dir/daemon.log" || fail "mapping the daemon's user"
mount --bind "$dir/group" /etc/group 2>>"$dir/daemon.log" || fail "mapping the daemon's group"
dbus-daemon --fork --nopidfile --config-file="$dir/bus.conf" --print-address=1 >/dev/null 2>>"$dir/daemon.log" \
  || fail "starting dbus-daemon"
export DBUS_SYSTEM_BUS_ADDRESS="$2"
echo ready
avahi=
while read -r line; do
  case $line in
    start)
      avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
        >>"$dir/daemon.log" 2>&1 &
      avahi=$!
      echo started ;;
    stop)
      if [ -n "$avahi" ]; then kill "$avahi"; wait "$avahi"; fi
      avahi=
      echo stopped ;;
  esac
done
)SH";

// One folder per test process for the bus socket, removed when the process ends.
const std::filesystem::path& busFolder() {
    // Never destroyed, so the removal at exit can still read it.
    static const auto* folder = [] {
        auto* path = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                               ("quillmere-bus-" + std::to_string(getpid())));
        // A folder left by an earlier process with the same process id would make create_directory
        // keep the old contents, so it goes first.
        std::filesystem::remove_all(*path);
        std::filesystem::create_directory(*path);
        std::filesystem::permissions(*path, std::filesystem::perms::owner_all);
        return path;
    }();
    // A static initializer runs once, so the removal is registered once however often this
    // function is called.
    static const bool removedAtExit = [] {
        return std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        }) == 0;
    }();
    (void)removedAtExit;
    return *folder;
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

std::unique_ptr<PrivateAvahiDaemon> PrivateAvahiDaemon::create(const std::filesystem::path& folder,
                                                               std::string& whyNot) {
    // Owned from the start, so each early return below runs the destructor, which skips whatever
    // pid_ and control_ don't hold yet.
    std::unique_ptr<PrivateAvahiDaemon> daemon(new PrivateAvahiDaemon());
    daemon->folder_ = folder;
    const std::string bus = (busFolder() / "bus").string();
    std::error_code ignored;
    // A socket file left by this process's previous daemon would keep the new bus from binding to
    // the same path.
    std::filesystem::remove(bus, ignored);
    // A Unix socket address on Linux has room for 108 bytes of path, and the limit here stays
    // below that. A path such as /tmp/quillmere-bus-12345/bus takes 28; a deep TMPDIR can go past
    // 100.
    if (bus.size() >= 100) {
        whyNot = "the temporary folder's path is too long for a socket: " + bus;
        return nullptr;
    }

    writeText(folder / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>system</type>\n"
              "  <listen>unix:path=" + bus + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
              "    <allow user=\"*\"/>\n"
              "    <allow own=\"*\"/>\n"
              "    <allow send_destination=\"*\"/>\n"
              "    <allow receive_sender=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n");
    writeText(folder / "avahi.conf",
              "[server]\n"
              "host-name=quillmere-namespace\n"
              "use-ipv4=yes\n"
              "use-ipv6=no\n"
              "allow-interfaces=lo\n"
              "enable-dbus=yes\n"
              "ratelimit-interval-usec=1000000\n"
              "ratelimit-burst=1000\n"
              "[wide-area]\n"
              "enable-wide-area=no\n"
              "[publish]\n"
              "publish-hinfo=no\n"
              "publish-workstation=no\n");
    // The daemon insists that its run folder belong to its own user; inside the
    // namespace only root exists, so the daemon's user is root there.
    writeText(folder / "passwd",
              "root:x:0:0:root:/root:/bin/sh\n"
              "avahi:x:0:0:avahi:/run/avahi-daemon:/bin/false\n"
              "messagebus:x:0:0:messagebus:/nonexistent:/bin/false\n");
    writeText(folder / "group", "root:x:0:\navahi:x:0:\nnetdev:x:0:\nmessagebus:x:0:\n");

    int ends[2];
    // Close-on-exec keeps the child from inheriting the test's end under its own number. If it
    // held that end, the script would never see end of input when the test closes it. The copies
    // made by dup2 below don't carry the flag and stay open.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        whyNot = "socketpair failed";
        return nullptr;
    }
    const std::string setupLog = (folder / "setup.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    // Errors go to a file of their own, since standard output carries the replies that readLine
    // matches.
    posix_spawn_file_actions_addopen(&actions, 2, setupLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const std::string folderText = folder.string();
    // A new process namespace takes in only children made after it, hence --fork, which makes the
    // shell its first process. After the script text, "sh" is its $0, the folder its $1 and the
    // bus address its $2.
    std::vector<std::string> arguments{"unshare", "--user", "--map-root-user", "--net", "--mount", "--pid",
                                       "--fork", "--kill-child=SIGKILL", "sh", "-c", controlScript, "sh",
                                       folderText, busAddress()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "unshare", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the script's end gone, a script that dies shows up in readLine as
    // end of input rather than as a full timeout.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        whyNot = "unshare could not be started";
        return nullptr;
    }
    // From here the destructor closes the control line and reaps the child, also when the set-up
    // below fails.
    daemon->pid_ = pid;
    daemon->control_ = ends[0];

    // The reply is "ready", a line beginning "failed:", or empty when 20 seconds pass or the
    // script ends without a word.
    const std::string reply = daemon->readLine(20000);
    if (reply != "ready") {
        std::ifstream in(setupLog);
        std::stringstream text;
        text << in.rdbuf();
        whyNot = "no private avahi-daemon here (" + (reply.empty() ? std::string("no answer") : reply) +
                 "): " + text.str() + daemon->log();
        return nullptr;
    }
    return daemon;
}

PrivateAvahiDaemon::~PrivateAvahiDaemon() {
    // Closing comes before waiting: the script's read loop ends only at end of input, so waiting
    // first would hang.
    if (control_ >= 0) close(control_);
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string PrivateAvahiDaemon::busAddress() { return "unix:path=" + (busFolder() / "bus").string(); }

// "started" comes back as soon as the daemon is launched in the background, so it doesn't yet mean
// that the daemon answers on the bus. "stopped" comes only after the script has waited for the
// daemon to end.
bool PrivateAvahiDaemon::startDaemon() { return command("start", "started"); }
bool PrivateAvahiDaemon::stopDaemon() { return command("stop", "stopped"); }

std::string PrivateAvahiDaemon::log() const {
    std::ifstream in(folder_ / "daemon.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PrivateAvahiDaemon::command(const std::string& line, const std::string& expectedReply) {
    const std::string text = line + "\n";
    // MSG_NOSIGNAL turns a script that has gone into a false result; without it SIGPIPE would end
    // the test program.
    if (send(control_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return false;
    return readLine(20000) == expectedReply;
}

// One line of the script's output, waiting at most the given time.
std::string PrivateAvahiDaemon::readLine(int timeoutMilliseconds) {
    // One deadline for the whole line: output arriving in pieces, or interrupted polls, don't
    // extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (true) {
        // A read may bring more or less than one line. With "ready\nsta" buffered, this returns
        // "ready" and leaves "sta" for the next call to complete.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd descriptor{control_, POLLIN, 0};
        const int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char chunk[256];
        const ssize_t got = read(control_, chunk, sizeof chunk);
        // End of input or a read error gives an empty line, the same result as a timeout.
        if (got <= 0) return {};
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace quillmere::testkit
