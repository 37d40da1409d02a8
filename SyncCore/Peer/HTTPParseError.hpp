#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <string>

namespace quillmere {

enum class HTTPParseErrorCase { malformed, headersTooLarge, bodyTooLarge, unsupportedTransferEncoding };

// Why a request could not be read. The description is the text form the
// server sends as the words of its error answer: the case name, and for
// `malformed` the reason as well: malformed("bad method").
class HTTPParseError final : public ErrorCase<HTTPParseErrorCase> {
public:
    using Case = HTTPParseErrorCase;

    static HTTPParseError malformed(std::string reason);
    static HTTPParseError headersTooLarge();
    static HTTPParseError bodyTooLarge();
    static HTTPParseError unsupportedTransferEncoding();

    const std::string& reason() const { return string(0); }
    // 400, 431, 413 or 501.
    std::int64_t status() const noexcept;

private:
    using ErrorCase::ErrorCase;
};

}  // namespace quillmere
