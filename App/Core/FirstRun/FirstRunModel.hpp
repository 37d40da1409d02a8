#pragma once

#include "App/Core/Services/LaunchOptions.hpp"
#include "App/Core/Fields/Observable.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Logger.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

class PreferencesStore;

// The state of the guided first run: which role this Mac plays, which tab of
// the differences shows, whether pairing or bringing things over is under way,
// and whether the first run is finished ("Quillmere.firstRunDone" in the
// app's user defaults, kept across launches outside the simulated worlds).
// Main thread only.
class FirstRunModel : public ObservableObject {
public:
    enum class Role { newMac, existingMac };
    enum class Tab { apps, tools, settings };

    // The app's standard user-defaults domain and the one key kept there.
    static constexpr std::string_view defaultsDomain = "com.mossgrange.quillmere";
    static constexpr std::string_view doneKey = "Quillmere.firstRunDone";

    // The tabs in picker order, and their raw values "apps", "tools", "settings".
    static constexpr std::array<Tab, 3> allTabs{Tab::apps, Tab::tools, Tab::settings};
    static std::string_view rawValue(Tab tab);
    static std::optional<Tab> tabFromRawValue(std::string_view raw);

    // The standard user defaults: this user's defaults domain of the app.
    static std::shared_ptr<PreferencesStore> standardUserDefaults();

    // Reads the done flag from `userDefaults` (the standard ones when null),
    // unless `options` run a simulated world: then the first run is done
    // exactly when "--uitest-skip-first-run" was given and nothing is read or
    // ever written. A domain that can't be read counts as not finished, with
    // an error line in `logger` (the app's, on standard error, when null) that
    // says which file and why. `now` dates a damaged file set aside (the
    // system clock when empty).
    explicit FirstRunModel(const LaunchOptions& options, std::shared_ptr<PreferencesStore> userDefaults = nullptr,
                           const Logger* logger = nullptr, std::function<Date()> now = {});

    Field<bool> done{*this, "done"};
    const bool isUITest;
    Field<std::optional<Role>> role{*this, "role"};
    Field<Tab> tab{*this, "tab", Tab::apps};
    Field<bool> isPairing{*this, "isPairing"};
    Field<bool> pairingFailed{*this, "pairingFailed"};
    Field<bool> isBringingItOver{*this, "isBringingItOver"};
    Field<bool> pairedThisSession{*this, "pairedThisSession"};
    // The default ticks were applied once; only the seeding operation uses it.
    Field<bool> selectionsSeeded{*this, "selectionsSeeded"};

    // Ends the first run: done, and stored (outside the simulated worlds).
    // Storing cannot fail as far as the caller is concerned. A domain file
    // that is no property list would refuse the flag for good: it is set
    // aside beside itself ("<name>.corrupt-<seconds>", never deleted or
    // overwritten) and the flag written afresh. Where the flag still can't be
    // stored (a folder in the file's place, a folder that can't be written),
    // an error line says so and the first run stays finished for this launch.
    void skip();

private:
    bool readDone();
    void storeDone();
    // The domain's file where the store keeps one, for the log.
    std::string storedWhere();

    std::shared_ptr<PreferencesStore> userDefaults_;
    Logger logger_;
    std::function<Date()> now_;
};

}  // namespace quillmere
