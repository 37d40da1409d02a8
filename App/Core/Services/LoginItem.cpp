/*
 * Turns opening at login on by writing a desktop entry file and off by removing it; the file's
 * presence is the whole state, and nothing is cached. The short overloads work out the entry path
 * and, for a change, the running program, then hand over to the ones that take them as arguments.
 * Enabling builds the text first and touches the disk only once that has succeeded. Errors thrown
 * while writing come back as text.
 */
#include "App/Core/Services/LoginItem.hpp"

#include "Platform/Error.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/PersistentFiles.hpp"
#include "Platform/UserAccount.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace quillmere {

namespace {

// The path as one quoted argument of an Exec line, then escaped as a string
// value: inside the quotes ", `, $ and \ take a backslash; a literal % is %%;
// every backslash is then doubled by the string-value rules.
std::optional<std::string> execArgument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would count as
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // The second layer of escaping: for the path /a$b, quoted holds "/a\$b" and value becomes
    // "/a\\$b". A backslash in the path ends up as four.
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::string failureText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const Error*>(&error)) return described->description();
    return error.what();
}

}  // namespace

std::filesystem::path LoginItem::defaultEntryPath() {
    std::filesystem::path config;
    // An unset, empty or relative value falls back to .config in the home folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        config = UserAccount::homeFolder() / ".config";
    }
    return config / "autostart" / "quillmere.desktop";
}

std::optional<std::string> LoginItem::entryText(const std::filesystem::path& executable) {
    if (!executable.is_absolute()) return std::nullopt;
    const auto exec = execArgument(executable.string());
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillmere\n"
           "Comment=Keeps your settings alike across your computers\n"
           "Exec=" +
           *exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> LoginItem::set(bool enabled, const std::filesystem::path& entry,
                                          const std::filesystem::path& executable) {
    if (!enabled) {
        const std::error_code error = FileSystem::removeFile(entry);
        if (!error) return std::nullopt;
        return "couldn't remove " + entry.string() + ": " + error.message();
    }
    const auto text = entryText(executable);
    if (!text) return "this program's location can't be opened at login: " + executable.string();
    try {
        PersistentFiles::createDirectory(entry.parent_path());
        PersistentFiles::writeAtomically(*text, entry, 0644);
    } catch (const std::exception& error) {
        return failureText(error);
    }
    return std::nullopt;
}

bool LoginItem::isEnabled(const std::filesystem::path& entry) {
    std::error_code error;
    // With an error_code, a path that can't be checked gives false rather than an exception, so it
    // reads as not enabled.
    return std::filesystem::exists(entry, error);
}

std::optional<std::string> LoginItem::set(bool enabled) {
    std::error_code error;
    // The kernel's link gives the absolute path entryText insists on, whatever argv[0] or the
    // working folder says.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "couldn't find this program: " + error.message();
    return set(enabled, defaultEntryPath(), executable);
}

bool LoginItem::isEnabled() { return isEnabled(defaultEntryPath()); }

}  // namespace quillmere
