#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace quillmere::testkit {

// A program that never answers (a Homebrew that hangs): a shell script at
// `path` that starts a child of its own that never ends either (each ignoring
// SIGTERM when asked to), tells this object it runs, and waits. Every process
// of it holds one end of a FIFO this object reads, so that their end is seen
// as an event, whoever ends them and whatever their numbers became. What is
// left of them ends on its own within a second once this object is gone.
class NeverAnswers {
public:
    enum class OnSIGTERM { ends, isIgnored };

    explicit NeverAnswers(std::filesystem::path path, OnSIGTERM onTerm = OnSIGTERM::ends);
    ~NeverAnswers();
    NeverAnswers(const NeverAnswers&) = delete;
    NeverAnswers& operator=(const NeverAnswers&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Whether it started (and its child with it) within `limit`.
    bool startedWithin(std::chrono::milliseconds limit);
    // Whether the program and everything it started have ended within
    // `limit`. Only once it can no longer start: one not started yet counts
    // as gone.
    bool goneWithin(std::chrono::milliseconds limit);
    // Whether something it started still runs, without waiting.
    bool stillRuns();

    // Shell lines that become this program in the script they end (by exec),
    // for a stand-in that hangs only on some of its commands.
    std::string execLine() const;

private:
    enum class Read { data, noWriter, nothingYet };
    Read readSome();

    std::filesystem::path path_;
    std::filesystem::path fifo_;
    std::filesystem::path alive_;
    int reader_ = -1;
    std::string said_;
};

}  // namespace quillmere::testkit
