#pragma once

#include "Platform/ChildProcess.hpp"
#include "tests/support/OutputReader.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::testkit {

// The real quillmere program ($QUILLMERE_TEST_BINARY_DIR/App/quillmere), or
// another program of the app's (`Options::program`), in a process of its own,
// with a home of its own, on Qt's offscreen platform: it announces nothing on
// the network it runs on and fetches nothing past this machine. It starts with
// every signal at its default, whatever the test program inherited. Its
// standard output and error are collected as they come.
class QuillmereProgram {
public:
    struct Options {
        // Which of the app's programs, by its name in the build's App folder.
        std::string program = "quillmere";
        std::vector<std::string> arguments;
        // Shell commands run first in a mount namespace of the program's own
        // (in a user namespace where it is root), so that the mounts they make
        // are seen by the program alone; the program then takes that shell's
        // place, under the same process id. Empty: started directly.
        std::string privateMounts;
        // A program, and its arguments, that starts this one by exec in its
        // own place (`nohup`, say); not with `privateMounts`.
        std::vector<std::string> launcher;
        // Variables added to the environment, or replacing the ones set here
        // (QT_QPA_PLATFORM and DISPLAY for a real display).
        std::vector<std::pair<std::string, std::string>> environment;
    };

    explicit QuillmereProgram(const std::filesystem::path& home, Options options);
    explicit QuillmereProgram(const std::filesystem::path& home) : QuillmereProgram(home, Options{}) {}
    // Kills a program still running: a test that failed doesn't wait for it.
    ~QuillmereProgram();
    QuillmereProgram(const QuillmereProgram&) = delete;
    QuillmereProgram& operator=(const QuillmereProgram&) = delete;

    // Why it couldn't be started; empty when it was.
    const std::string& failure() const { return failure_; }
    std::string output();
    // Whether the output holds `text` within `limit` (or before the program ends).
    bool showsWithin(std::string_view text, std::chrono::milliseconds limit);
    // How often the output holds `text` by now.
    std::size_t occurrences(std::string_view text);

    bool running() const { return child_.id() > 0 && !output_.ended(); }
    // The program's process id (-1 once it has been waited for).
    pid_t id() const { return child_.id(); }
    // Sends `signal` to the program; false when it no longer runs.
    bool signal(int signal);
    // The exit status when the program ends within `limit` (the signal's number
    // when one ended it); nothing while it still runs.
    std::optional<std::int32_t> endsWithin(std::chrono::milliseconds limit);

    // The support folder of a program with this home.
    static std::filesystem::path supportFolder(const std::filesystem::path& home);
    // The names in `folder`, sorted: what a program left there.
    static std::vector<std::string> namesIn(const std::filesystem::path& folder);

private:
    ChildProcess child_;
    std::string failure_;
    OutputReader output_;
};

}  // namespace quillmere::testkit
