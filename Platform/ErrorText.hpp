#pragma once

#include <exception>
#include <string>

namespace quillmere {

// The text of any error as people see it: what() of a standard exception (the
// library's own errors answer with their description), "Unknown error" for
// anything else and for no error at all.
std::string describe(const std::exception_ptr& error);

}  // namespace quillmere
