#pragma once

#include <exception>
#include <string>

namespace quillmere {

// The one wording of what went wrong when reaching another Mac, for the error
// banner and the activity log: the sealed protocol's errors have no words of
// their own, every other error is quoted after "Couldn't reach <Mac>: ".
namespace PeerErrorText {

// `reaching` is the name or host of the Mac that was being reached.
std::string message(const std::exception& error, const std::string& reaching);
std::string message(const std::exception_ptr& error, const std::string& reaching);

// An error's own text: the library's errors' descriptions, else what() of a
// standard exception, else a plain "unknown error".
std::string description(const std::exception& error);
std::string description(const std::exception_ptr& error);

}  // namespace PeerErrorText

}  // namespace quillmere
