#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::PathText {

// The text of `base / relative` as std::filesystem::path writes it (a
// separator added only after a name, an absolute `relative` replacing `base`),
// put together as text so that the path is parsed once. Joining parts one by one copies and
// parses every part again; launch joins a few dozen paths.
inline std::string joinedText(std::string_view base, std::string_view relative) {
    if (relative.starts_with('/')) return std::string(relative);
    std::string text;
    text.reserve(base.size() + relative.size() + 1);
    text += base;
    if (!text.empty() && text.back() != '/') text += '/';
    text += relative;
    return text;
}

inline std::filesystem::path joined(std::string_view base, std::string_view relative) {
    return std::filesystem::path(joinedText(base, relative));
}

inline std::filesystem::path joined(const std::filesystem::path& base, std::string_view relative) {
    return joined(std::string_view(base.native()), relative);
}

inline std::filesystem::path joined(const std::string& base, std::string_view relative) {
    return joined(std::string_view(base), relative);
}

inline std::filesystem::path joined(const char* base, std::string_view relative) {
    return joined(std::string_view(base), relative);
}

}  // namespace quillmere::PathText
