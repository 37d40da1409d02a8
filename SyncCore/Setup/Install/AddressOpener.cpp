/*
 * Checks an address against a fixed list of schemes and only then passes it to the system's open
 * command, so a refused address starts no process.
 */
#include "SyncCore/Setup/Install/AddressOpener.hpp"

#include "Platform/SystemOpen.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <array>

namespace quillmere::AddressOpener {

bool isOpenable(std::string_view address) {
    static constexpr std::array<std::string_view, 4> schemes{"https:", "http:", "macappstore:",
                                                             "x-apple.systempreferences:"};
    for (const std::string_view scheme : schemes) {
        // Refuses an address that is nothing more than a scheme, such as "https:", and keeps the
        // index below within the address.
        if (address.size() <= scheme.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == scheme[i];
        }
        if (same) return true;
    }
    return false;
}

void open(CommandRunner& runner, const std::string& address) {
    if (!isOpenable(address)) {
        throw SetupError::io(address, "only web, App Store and System Settings addresses are opened");
    }
    const CommandResult result = runner.run(SystemOpen::executable, {address});
    if (result.status != 0) throw SetupError::commandFailed("open", result.status, result.stderrText);
}

}  // namespace quillmere::AddressOpener
