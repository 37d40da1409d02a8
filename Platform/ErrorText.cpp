/*
 * Sorts an exception held as a std::exception_ptr by rethrowing it into a row of catch clauses,
 * which give either a text to show or a system error number; the number search calls itself on a
 * nested exception when the outer one carries no number of its own.
 */
#include "Platform/ErrorText.hpp"

#include "Platform/Error.hpp"
#include "Platform/RegularFile.hpp"

#include <system_error>

namespace quillmere {

namespace {

// A zero code means no error. In a category other than these two the same value stands for
// something else, so it gives nothing.
std::optional<int> numberOf(const std::error_code& code) {
    if (!code) return std::nullopt;
    if (code.category() != std::generic_category() && code.category() != std::system_category()) return std::nullopt;
    return code.value();
}

// Calls back into systemErrorNumber, so a chain is followed level by level: a std::runtime_error
// thrown around a std::system_error with ENOSPC gives ENOSPC.
std::optional<int> nestedNumber(const std::exception& error) {
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    if (!nested || !nested->nested_ptr()) return std::nullopt;
    return systemErrorNumber(nested->nested_ptr());
}

}  // namespace

std::string describe(const std::exception_ptr& error) {
    if (!error) return "Unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

std::optional<int> systemErrorNumber(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return numberOf(e.code());
    } catch (const RegularFile::WriteError& e) {
        return e.error() != 0 ? std::optional<int>(e.error()) : std::nullopt;
    } catch (const RegularFile::ReadError& e) {
        if (e.kind() != RegularFile::ReadError::Kind::system || e.error() == 0) return std::nullopt;
        return e.error();
    } catch (const Error& e) {
        if (const std::optional<int> number = numberOf(e.systemCause())) return number;
        return nestedNumber(e);
    } catch (const std::exception& e) {
        return nestedNumber(e);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quillmere
