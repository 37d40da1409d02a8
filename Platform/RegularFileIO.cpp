/*
 * Wraps whole-file reads and atomic replacement from RegularFile for callers that expect
 * std::system_error. Both entry points delegate the work, catch the typed error and rethrow it
 * through one helper as an errno plus a phrase and a path.
 */
#include "Platform/RegularFileIO.hpp"

#include "Platform/RegularFile.hpp"

#include <cerrno>
#include <random>
#include <system_error>

namespace quillmere::RegularFileIO {

namespace {

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& file) {
    throw std::system_error(error, std::generic_category(), what + " " + file.string());
}

// The generator is per thread, so concurrent callers share no state and need no lock. The suffix
// keeps to characters isTemporaryName accepts, so the sweep by age recognises a leftover.
std::string temporaryName(const std::filesystem::path& file) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 10; ++i) suffix += digits[generator() % 36];
    return "." + file.filename().string() + ".tmp-" + suffix;
}

const char* doing(RegularFile::WriteError::Step step) {
    using Step = RegularFile::WriteError::Step;
    switch (step) {
    case Step::create: return "cannot create";
    case Step::setMode: return "cannot set mode of";
    case Step::write: return "cannot write";
    case Step::sync: return "cannot sync";
    case Step::close: return "cannot close";
    case Step::rename: return "cannot replace";
    case Step::syncFolder: return "cannot sync folder of";
    }
    return "cannot write";
}

}  // namespace

std::string read(const std::filesystem::path& file, std::size_t limit) {
    try {
        // The limit is inclusive: with 100, a file of 100 bytes is returned and one of 101 is
        // refused.
        return RegularFile::read(file, limit, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError& failure) {
        using Kind = RegularFile::ReadError::Kind;
        using Step = RegularFile::ReadError::Step;
        // These two kinds carry error() 0, so each is given an errno before the system case below
        // uses error().
        if (failure.kind() == Kind::notRegular) fail(EINVAL, "not a regular file:", file);
        if (failure.kind() == Kind::tooLarge) fail(EFBIG, "file too large:", file);
        const char* action = failure.step() == Step::open      ? "cannot open"
                             : failure.step() == Step::inspect ? "cannot inspect"
                                                               : "cannot read";
        fail(failure.error(), action, file);
    }
}

void writeAtomically(std::string_view bytes, const std::filesystem::path& file, mode_t mode) {
    try {
        // The attempt number can be ignored because each call draws a fresh suffix.
        RegularFile::writeAtomically(bytes, file, mode, [&](int) { return temporaryName(file); });
    } catch (const RegularFile::WriteError& failure) {
        // Only a temporary name that stayed taken try after try gives EEXIST.
        if (failure.step() == RegularFile::WriteError::Step::create && failure.error() == EEXIST) {
            fail(EEXIST, "cannot create a temporary file for", file);
        }
        // The path is the temporary file up to close and the target from rename on. After a
        // syncFolder failure the new content is already in place.
        fail(failure.error(), doing(failure.step()), failure.path());
    }
}

}  // namespace quillmere::RegularFileIO
