#pragma once

#include <filesystem>
#include <string>

// The account this process runs as, looked up in one place.
namespace quillmere::UserAccount {

// $HOME when it is an absolute path, else the account's home folder from the
// user database, else "/".
std::filesystem::path homeFolder();

// The account's login name from the user database (the effective user), else
// $USER, else "".
std::string loginName();

}  // namespace quillmere::UserAccount
