#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The account this process runs as, looked up in one place.
namespace quillmere::UserAccount {

// $HOME when it is an absolute path, else the account's home folder from the
// user database, else "/".
std::filesystem::path homeFolder();

// The home folder the user database gives the account this process runs as,
// exactly as it is there; nothing when the database has no entry.
std::optional<std::filesystem::path> accountHomeFolder();

// The effective user's number.
unsigned long userID();

// The account's login name from the user database (the effective user), else
// $USER, else "".
std::string loginName();

// The login name of the account numbered `user`, else "user <number>".
std::string nameOf(unsigned long user);

}  // namespace quillmere::UserAccount
