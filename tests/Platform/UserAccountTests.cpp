/*
 * Checks the home folder and login name reported by UserAccount against $HOME and the system's
 * user database.
 */
#include "Platform/UserAccount.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quillmere {
namespace {

// Sets $HOME for one test and puts back what was there.
class HomeVariable {
public:
    explicit HomeVariable(const char* value) {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after setenv or unsetenv. A null value leaves saved_ empty, so the destructor unsets
        // HOME instead of setting it to "".
        if (const char* old = std::getenv("HOME")) saved_ = old;
        if (value) {
            ::setenv("HOME", value, 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ~HomeVariable() {
        if (saved_) {
            ::setenv("HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

private:
    std::optional<std::string> saved_;
};

// The expected fallback, looked up by the real user ID; a missing entry or an empty folder field
// gives "/".
std::string databaseHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir && *entry->pw_dir ? entry->pw_dir : "/";
}

TEST(UserAccountTest, TheHomeFolderIsAnAbsoluteHOMEElseTheUserDatabases) {
    {
        HomeVariable home("/tmp/quillmere-home");
        EXPECT_EQ(UserAccount::homeFolder(), "/tmp/quillmere-home");
    }
    // Set but empty and not set at all are separate cases.
    for (const char* unusable : {"relative/home", "", static_cast<const char*>(nullptr)}) {
        HomeVariable home(unusable);
        EXPECT_EQ(UserAccount::homeFolder(), databaseHome()) << (unusable ? unusable : "(unset)");
    }
}

TEST(UserAccountTest, TheLoginNameIsTheEffectiveUsers) {
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(UserAccount::loginName(), entry->pw_name);
}

}  // namespace
}  // namespace quillmere
