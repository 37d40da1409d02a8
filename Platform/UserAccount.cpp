/*
 * Finds the home folder, number and names of accounts from the environment and the user database.
 * Every database lookup goes through accountField, whose callers pick the field with a lambda. The
 * home folder lookups use the real user ID, while userID and loginName use the effective one.
 */
#include "Platform/UserAccount.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::UserAccount {

namespace {

// The user database's entry for `uid`, through the re-entrant call: other
// threads may look up accounts at the same time.
template <typename Field>
std::optional<std::string> accountField(uid_t uid, Field field) {
    // sysconf gives -1 when the system names no size; the buffer is then 16384 bytes.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry is reported as success with a null found, so both results are checked.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    const char* value = field(*found);
    if (value == nullptr) return std::nullopt;
    // The entry's strings lie in buffer, which ends with this function, so the value is copied
    // out.
    return std::string(value);
}

}  // namespace

std::filesystem::path homeFolder() {
    // An unset, empty or relative HOME is passed over.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
    if (auto home = accountField(::getuid(), [](const passwd& p) { return p.pw_dir; }); home && !home->empty()) {
        return *home;
    }
    return "/";
}

std::optional<std::filesystem::path> accountHomeFolder() {
    if (auto home = accountField(::getuid(), [](const passwd& p) { return p.pw_dir; })) return std::filesystem::path(*home);
    return std::nullopt;
}

unsigned long userID() { return static_cast<unsigned long>(::geteuid()); }

std::string loginName() {
    if (auto name = accountField(::geteuid(), [](const passwd& p) { return p.pw_name; })) return *name;
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

std::string nameOf(unsigned long user) {
    const auto name = accountField(static_cast<uid_t>(user), [](const passwd& p) { return p.pw_name; });
    if (name && !name->empty()) return *name;
    return "user " + std::to_string(user);
}

}  // namespace quillmere::UserAccount
