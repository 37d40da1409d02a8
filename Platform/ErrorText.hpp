#pragma once

#include <exception>
#include <optional>
#include <string>

namespace quillmere {

// The text of any error as people see it: what() of a standard exception (the
// library's own errors answer with their description), "Unknown error" for
// anything else and for no error at all.
std::string describe(const std::exception_ptr& error);

// The system's error number behind a failure, where the failure carries one:
// a std::system_error of the generic or the system category (a
// std::filesystem::filesystem_error among them), one of the library's errors
// with its system cause (a PersistenceError::io or SetupError::io, say), or a
// RegularFile read or write failure of the system's; a failure
// thrown with another nested in it (std::throw_with_nested) answers with the
// nested one's. Nothing otherwise. What is done about a cause is decided from
// this number, never from the words of a message.
std::optional<int> systemErrorNumber(const std::exception_ptr& error);

}  // namespace quillmere
