#pragma once

#include <string>

namespace quillmere {

// The body of an answer. There is one form, bytes held whole.
struct HTTPBody {
    std::string bytes;

    static HTTPBody data(std::string bytes) { return HTTPBody{std::move(bytes)}; }

    friend bool operator==(const HTTPBody&, const HTTPBody&) = default;
};

}  // namespace quillmere
