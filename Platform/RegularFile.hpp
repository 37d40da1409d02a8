#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillmere::RegularFile {

// Why a file could not be read; `what()` names the path and the reason.
class ReadError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole content of `path` when, after following links, it is a regular
// file. Anything else is refused without reading a byte, and a FIFO or a device
// is never even opened: a FIFO with no writer would block the reader for good,
// and a device may never end. With a `sizeLimit`, longer files are refused too.
std::string read(const std::filesystem::path& path, std::optional<std::uintmax_t> sizeLimit = std::nullopt);

}  // namespace quillmere::RegularFile
