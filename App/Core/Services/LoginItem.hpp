#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmere {

// Opening the app at login. Here that is an XDG autostart entry
// (~/.config/autostart/quillmere.desktop, or under $XDG_CONFIG_HOME): the app
// is registered exactly when the entry exists.
class LoginItem {
public:
    LoginItem() = delete;

    // Registers (true) or unregisters (false) this program. Nothing on
    // success, else a sentence saying what went wrong.
    static std::optional<std::string> set(bool enabled);
    static bool isEnabled();

    // Where this user's entry lives.
    static std::filesystem::path defaultEntryPath();

    // The same for a given entry file and program (tests, tools).
    static std::optional<std::string> set(bool enabled, const std::filesystem::path& entry,
                                          const std::filesystem::path& executable);
    static bool isEnabled(const std::filesystem::path& entry);

    // The entry's text for `executable`; its path is quoted and escaped as
    // desktop entries require. Nothing for a path no entry can hold (a line
    // break or a control character in it, or a relative path).
    static std::optional<std::string> entryText(const std::filesystem::path& executable);
};

}  // namespace quillmere
