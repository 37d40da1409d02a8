/*
 * Turns the answers of a few outside commands into one Inspection. inspect() probes xcode-select,
 * then looks for a brew executable and stops there without one. With one, it asks for the version,
 * the bundle dump and, if the dump lists a cask, the cask JSON. These go through brewOutput(),
 * which returns the standard output, or adds a warning and returns nothing. They share one
 * BrewRuns, which points at the warning list and remembers a timeout for the calls that follow. A
 * failed command leaves its own part of the result empty and the rest stands.
 */
#include "SyncCore/Setup/Inventory/ToolInspector.hpp"

#include "SyncCore/Model/OutsideJSON.hpp"
#include "Platform/FileSystem.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <chrono>
#include <exception>

namespace quillmere {

namespace {

constexpr std::string_view brewSuffix = "/bin/brew";

// Messages name the command without the folder brew was found in, as in "brew bundle dump --file=-
// --force".
std::string commandText(const std::vector<std::string>& arguments) {
    std::string text = "brew";
    for (const auto& argument : arguments) {
        text += ' ';
        text += argument;
    }
    return text;
}

// The first line with anything on it; lines end at any line break.
std::string firstNonEmptyLine(const std::string& text) {
    // Each pass looks at one line, from start up to end, with next as the start of the following
    // one. "\r\nHomebrew 4" gives an empty line first (end 0, next 2), then returns "Homebrew 4".
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        std::size_t next = text.size();
        while (end < text.size()) {
            const auto c = static_cast<unsigned char>(text[end]);
            if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                next = end + 1;
                if (c == '\r' && next < text.size() && text[next] == '\n') ++next;
                break;
            }
            if (c == 0xC2 && end + 1 < text.size() && static_cast<unsigned char>(text[end + 1]) == 0x85) {
                next = end + 2;
                break;
            }
            // U+2028 and U+2029, the line and paragraph separators, are E2 80 A8 and E2 80 A9 in
            // UTF-8, as U+0085 above is C2 85. The length tests keep the look-ahead inside the
            // text.
            if (c == 0xE2 && end + 2 < text.size() && static_cast<unsigned char>(text[end + 1]) == 0x80 &&
                (static_cast<unsigned char>(text[end + 2]) == 0xA8 || static_cast<unsigned char>(text[end + 2]) == 0xA9)) {
                next = end + 3;
                break;
            }
            ++end;
        }
        if (end > start) return text.substr(start, end - start);
        start = next;
    }
    return {};
}

}  // namespace

const std::vector<std::string>& ToolInspector::defaultBrewPaths() {
    static const std::vector<std::string> paths{"/opt/homebrew/bin/brew", "/usr/local/bin/brew"};
    return paths;
}

const CommandEnvironment& ToolInspector::quietEnvironment() {
    static const CommandEnvironment environment{{"HOMEBREW_NO_AUTO_UPDATE", "1"}, {"HOMEBREW_NO_ANALYTICS", "1"}};
    return environment;
}

bool ToolInspector::isExecutableFile(const std::string& path) {
    const auto info = FileSystem::status(path, FileSystem::Links::follow);
    // The kind is tested as well because a folder can carry the execute permission too.
    return info && info->kind == FileSystem::Kind::regular && FileSystem::isExecutableByThisUser(path);
}

ToolInspector::ToolInspector(std::shared_ptr<CommandRunner> runner, std::vector<std::string> brewPaths,
                             ExecutableTest isExecutable)
    : runner_(std::move(runner)), brewPaths_(std::move(brewPaths)), isExecutable_(std::move(isExecutable)) {}

std::optional<std::string> ToolInspector::brewPath() const {
    // The order of brewPaths_ decides: with brew in both default places, the one under
    // /opt/homebrew is used.
    for (const auto& path : brewPaths_) {
        if (isExecutable_(path)) return path;
    }
    return std::nullopt;
}

// The Homebrew commands of one inspection: a Homebrew that ran out of time
// once would only do so again, so it costs one bound, not three.
struct ToolInspector::BrewRuns {
    std::vector<std::string>& warnings;
    std::optional<std::chrono::milliseconds> outOfTime;
};

std::optional<std::string> ToolInspector::brewOutput(const std::string& path, const std::vector<std::string>& arguments,
                                                     BrewRuns& runs) const {
    std::vector<std::string>& warnings = runs.warnings;
    if (runs.outOfTime) {
        warnings.push_back(commandText(arguments) + " wasn't run, as Homebrew didn't finish within " +
                           SetupError::durationText(*runs.outOfTime));
        return std::nullopt;
    }
    CommandResult result;
    try {
        result = runner_->run(path, arguments, quietEnvironment(), nullptr);
    } catch (const SetupError& error) {
        if (error.kind() == SetupError::Case::commandTimedOut) {
            runs.outOfTime = error.limit();
            // ProcessCommandRunner puts the full path in its error, so a new one is built with the
            // short command text.
            warnings.push_back(SetupError::commandTimedOut(commandText(arguments), error.limit()).description());
        } else {
            warnings.push_back(error.description());
        }
        return std::nullopt;
    } catch (const Error& error) {
        warnings.push_back(error.description());
        return std::nullopt;
    } catch (const std::exception& error) {
        warnings.push_back(error.what());
        return std::nullopt;
    }
    // A command that ran but failed counts as no output, even if it printed something before it
    // stopped.
    if (result.status != 0) {
        warnings.push_back(SetupError::commandFailed(commandText(arguments), result.status, result.stderrText).description());
        return std::nullopt;
    }
    return std::move(result.stdoutText);
}

ToolInspector::Inspection ToolInspector::inspect() const {
    Inspection inspection;
    std::vector<std::string>& warnings = inspection.warnings;

    // A probe that can't start means no tools, and is not worth a warning;
    // one that hangs is.
    try {
        inspection.tools.commandLineTools = runner_->run("/usr/bin/xcode-select", {"-p"}).status == 0;
    } catch (const SetupError& error) {
        inspection.tools.commandLineTools = false;
        if (error.kind() == SetupError::Case::commandTimedOut) warnings.push_back(error.description());
    } catch (const std::exception&) {
        inspection.tools.commandLineTools = false;
    }

    const std::optional<std::string> brew = brewPath();
    // homebrew stays empty here, which is how the result tells "no Homebrew" from a Homebrew whose
    // version couldn't be read.
    if (!brew) return inspection;

    // The prefix is the folder above bin/brew. A configured path of another
    // shape has none: cutting nine characters off it would name a wrong folder.
    std::string prefix;
    // "/opt/homebrew/bin/brew" has 22 characters; less the 9 of the suffix, the first 13 remain:
    // "/opt/homebrew".
    if (brew->size() > brewSuffix.size() && brew->ends_with(brewSuffix)) {
        prefix = brew->substr(0, brew->size() - brewSuffix.size());
    } else {
        warnings.push_back("couldn't tell Homebrew's folder from " + *brew + ": the path doesn't end in /bin/brew");
    }

    BrewRuns runs{warnings, std::nullopt};
    const std::optional<std::string> versionOutput = brewOutput(*brew, {"--version"}, runs);
    // A Homebrew that was found is recorded even when --version failed, then with an empty
    // version, and with an empty prefix if the path had another shape.
    inspection.tools.homebrew = HomebrewInfo(std::move(prefix), versionOutput ? firstNonEmptyLine(*versionOutput) : "");

    if (const auto dump = brewOutput(*brew, {"bundle", "dump", "--file=-", "--force"}, runs)) {
        inspection.tools.entries = BrewfileParser::parse(*dump);
    }

    // A failed dump leaves entries empty, so it also skips the cask query.
    bool anyCask = false;
    for (const auto& entry : inspection.tools.entries) anyCask = anyCask || entry.kind == BrewfileEntry::Kind::cask;
    if (anyCask) {
        if (const auto casks = brewOutput(*brew, {"info", "--cask", "--json=v2", "--installed"}, runs)) {
            try {
                // A document that can't be read costs only the cask map; the tools gathered so far
                // stay in the result.
                inspection.caskApps = parseCaskApps(*casks);
            } catch (const Error& error) {
                warnings.push_back("couldn't read Homebrew's cask list: " + error.description());
            }
        }
    }
    return inspection;
}

std::map<std::string, std::string> ToolInspector::parseCaskApps(std::string_view data) {
    const JSONValue document = OutsideJSON::decode(data);
    const JSONValue* casks = document.member("casks");
    const JSONValue::Array* list = casks != nullptr ? casks->arrayValue() : nullptr;
    // Every element must be an object before any is read: one wrong element rejects the whole
    // document rather than giving a partial map.
    bool wellFormed = list != nullptr;
    if (wellFormed) {
        for (const auto& cask : *list) wellFormed = wellFormed && cask.objectValue() != nullptr;
    }
    if (!wellFormed) throw SetupError::io("brew info --cask", "not a cask JSON document");

    std::map<std::string, std::string> apps;
    for (const auto& cask : *list) {
        const JSONValue* token = cask.member("token");
        if (token == nullptr || token->stringValue() == nullptr) continue;
        const JSONValue* artifacts = cask.member("artifacts");
        if (artifacts == nullptr || artifacts->arrayValue() == nullptr) continue;
        for (const auto& artifact : *artifacts->arrayValue()) {
            const JSONValue* app = artifact.member("app");
            if (app == nullptr || app->arrayValue() == nullptr) continue;
            for (const auto& element : *app->arrayValue()) {
                // An element of the "app" list may be a string or an object whose "target" names
                // the app. Both kinds are recorded, so ["Foo.app", {"target": "Bar.app"}] gives
                // two entries for one token.
                const std::string* candidate = element.stringValue();
                if (candidate == nullptr) {
                    const JSONValue* target = element.member("target");
                    candidate = target != nullptr ? target->stringValue() : nullptr;
                }
                if (candidate == nullptr || !candidate->ends_with(".app")) continue;
                // Keys are bare file names: "Sub/Foo.app" becomes "Foo.app".
                const auto slash = candidate->rfind('/');
                std::string fileName = slash == std::string::npos ? *candidate : candidate->substr(slash + 1);
                // If two casks name the same bundle, the later one in the list wins.
                apps.insert_or_assign(std::move(fileName), *token->stringValue());
            }
        }
    }
    return apps;
}

}  // namespace quillmere
