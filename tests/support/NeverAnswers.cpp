/*
 * Writes a shell script that hangs and follows its processes through a FIFO: they hold it open, so
 * a read tells whether one is left. readSome sorts a single non-blocking read into data, no writer
 * or nothing yet, and the waiting methods build on it. The alive file works the other way: the
 * script's loops run while it exists. Wait for startedWithin first, since a script that hasn't
 * opened the FIFO yet looks like one that has ended.
 */
#include "tests/support/NeverAnswers.hpp"

#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ShellCommand.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

namespace quillmere::testkit {

NeverAnswers::NeverAnswers(std::filesystem::path path, OnSIGTERM onTerm)
    : path_(std::move(path)), fifo_(path_.string() + ".held"), alive_(path_.string() + ".alive") {
    std::filesystem::create_directories(path_.parent_path());
    if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
    // O_NONBLOCK lets this end open before there is a writer and keeps later reads from blocking.
    reader_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0) throw std::system_error(errno, std::generic_category(), "open fifo");
    // Must exist before the script runs, which otherwise exits at once with 1.
    writeFile(alive_, "");
    // Child processes inherit an ignored signal, so the trap covers the background loop and its
    // sleeps too.
    const std::string ignore = onTerm == OnSIGTERM::isIgnored ? "trap '' TERM\n" : "";
    // Opened for reading and writing, the FIFO never blocks its opener; each
    // process holds it until it ends. The loops end once this object is gone.
    writeFile(path_, "#!/bin/sh\n" + ignore + "alive=" + shellQuoted(alive_) + "\n[ -e \"$alive\" ] || exit 1\nexec 9<>" +
                         shellQuoted(fifo_) + "\n( while [ -e \"$alive\" ]; do sleep 1; done ) &\necho started >&9\n" +
                         "while [ -e \"$alive\" ]; do sleep 1; done\nexit 1\n");
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
}

NeverAnswers::~NeverAnswers() {
    std::error_code ignored;
    std::filesystem::remove(alive_, ignored);
    if (reader_ >= 0) ::close(reader_);
    std::filesystem::remove(fifo_, ignored);
}

std::string NeverAnswers::execLine() const { return "exec " + shellQuoted(path_); }

NeverAnswers::Read NeverAnswers::readSome() {
    char buffer[256];
    const ssize_t n = ::read(reader_, buffer, sizeof buffer);
    if (n > 0) {
        said_.append(buffer, static_cast<std::size_t>(n));
        return Read::data;
    }
    // Zero bytes means no process has the FIFO open for writing; with a silent writer the read
    // fails instead.
    if (n == 0) return Read::noWriter;
    return Read::nothingYet;
}

bool NeverAnswers::startedWithin(std::chrono::milliseconds limit) {
    // Before any writer has come, reading gives end-of-file too: wait for the word.
    return waitUntil(
        [&] {
            readSome();
            // Searches all text gathered so far, so the word is found even if it came in pieces.
            return said_.find("started") != std::string::npos;
        },
        limit);
}

bool NeverAnswers::goneWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const Read read = readSome();
        if (read == Read::noWriter) return true;
        // Unread text outlives its writers, so it must be drained before end-of-file shows.
        if (read == Read::data) continue;
        // Rounded up, so 0.4 ms left gives a 1 ms poll and not an early false.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd watched{reader_, POLLIN, 0};
        ::poll(&watched, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
}

bool NeverAnswers::stillRuns() {
    while (true) {
        const Read read = readSome();
        if (read == Read::data) continue;
        return read == Read::nothingYet;
    }
}

}  // namespace quillmere::testkit
