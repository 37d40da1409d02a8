#include "App/Worlds/FakeBrewRunner.hpp"

#include "Platform/RegularFile.hpp"
#include "Platform/SystemOpen.hpp"
#include "Platform/UnicodeScalars.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

namespace quillmere {

namespace {

// The installer writes a few lines; anything near this size is not a Brewfile
// of ours, and reading it whole would only cost memory.
constexpr std::size_t maxBrewfileBytes = std::size_t{4} << 20;

CommandResult ok(std::string output = {}) { return CommandResult{0, std::move(output), {}}; }

// An argument list as people read it: ["bundle", "list"]. Quotes, backslashes
// and line breaks inside an argument are escaped, so the text always shows
// where each argument ends.
std::string argumentListText(const std::vector<std::string>& arguments) {
    std::string text = "[";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"';
        for (const char c : arguments[i]) {
            switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            default: text += c;
            }
        }
        text += '"';
    }
    text += "]";
    return text;
}

// The first two arguments when there are more, else all of them, compared in order.
bool startsWith(const std::vector<std::string>& arguments, std::initializer_list<std::string_view> expected) {
    const std::size_t compared = arguments.size() > 2 ? 2 : arguments.size();
    if (compared != expected.size()) return false;
    return std::equal(expected.begin(), expected.end(), arguments.begin());
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded text; nothing for a broken escape or bytes that are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!UnicodeScalars::isValidUTF8(out)) return std::nullopt;
    return out;
}

// The value of the first query item named `name`: the empty text when the
// address has no query, no such item, or an item without a value.
std::string queryValue(std::string_view url, std::string_view name) {
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::size_t equals = item.find('=');
        const std::optional<std::string> itemName = percentDecoded(item.substr(0, equals));
        if (itemName && *itemName == name) {
            if (equals == std::string_view::npos) return {};
            return percentDecoded(item.substr(equals + 1)).value_or(std::string());
        }
        if (amp == std::string_view::npos) return {};
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

FakeBrewRunner::FakeBrewRunner(std::vector<BrewfileEntry> installed, std::map<std::string, std::string> caskApps,
                               std::string version)
    : installed_(std::move(installed)), caskApps_(std::move(caskApps)), version_(std::move(version)) {}

CommandResult FakeBrewRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                  const CommandEnvironment& /*environment*/, const CommandOutputHandler& onOutput) {
    CommandResult result = respond(executable, arguments);
    if (!result.stdoutText.empty() && onOutput) onOutput(result.stdoutText);
    return result;
}

CommandResult FakeBrewRunner::respond(const std::string& executable, const std::vector<std::string>& arguments) {
    if (executable.ends_with("xcode-select")) return ok("/Library/Developer/CommandLineTools\n");
    // The opener the app really runs on this system, and only that one.
    if (executable == SystemOpen::executable) return ok();
    if (!executable.ends_with("/brew")) return CommandResult{127, {}, "not faked"};

    if (startsWith(arguments, {"--version"})) return ok(version_ + "\n");
    if (startsWith(arguments, {"bundle", "dump"})) {
        std::lock_guard guard(lock_);
        return ok(BrewfileParser::render(installed_));
    }
    if (startsWith(arguments, {"info", "--cask"})) return ok(caskJSON());
    if (startsWith(arguments, {"bundle", "install"})) return bundleInstall(arguments);
    return CommandResult{1, {}, "unexpected brew " + argumentListText(arguments)};
}

CommandResult FakeBrewRunner::bundleInstall(const std::vector<std::string>& arguments) {
    static constexpr std::string_view fileOption = "--file=";
    const auto file = std::find_if(arguments.begin(), arguments.end(),
                                   [](const std::string& argument) { return argument.starts_with(fileOption); });
    if (file == arguments.end()) return CommandResult{1, {}, "no Brewfile"};

    std::string text;
    try {
        // Only a regular file of bounded size: a FIFO or a device must not hang
        // or flood the world.
        text = RegularFile::read(file->substr(fileOption.size()), maxBrewfileBytes, RegularFile::Check::afterOpening);
    } catch (const std::exception&) {
        return CommandResult{1, {}, "no Brewfile"};
    }
    if (!UnicodeScalars::isValidUTF8(text)) return CommandResult{1, {}, "no Brewfile"};

    const std::vector<BrewfileEntry> entries = BrewfileParser::parse(text);
    {
        std::lock_guard guard(lock_);
        for (const auto& entry : entries) {
            const std::string id = entry.id();
            const bool present = std::any_of(installed_.begin(), installed_.end(),
                                             [&](const BrewfileEntry& held) { return held.id() == id; });
            if (!present) installed_.push_back(entry);
        }
    }

    std::string output;
    for (const auto& entry : entries) output += "Installing " + entry.name + "\n";
    output += "brew bundle install complete! " + std::to_string(entries.size()) +
              " Brewfile dependencies now installed.\n";
    return ok(std::move(output));
}

std::string FakeBrewRunner::caskJSON() const {
    // Written through the JSON writer, so a token or file name holding a quote
    // or a backslash still gives a document the inspector can read.
    JSONValue::Array casks;
    casks.reserve(caskApps_.size());
    for (const auto& [token, app] : caskApps_) {
        casks.push_back(JSONValue::object({
            {"token", JSONValue(token)},
            {"artifacts", JSONValue::array({JSONValue::object({{"app", JSONValue::array({JSONValue(app)})}})})},
        }));
    }
    return CanonicalJSON::encode(JSONValue::object({
        {"formulae", JSONValue(JSONValue::Array{})},
        {"casks", JSONValue(std::move(casks))},
    }));
}

std::string FakeBrewRunner::appStoreReply(const std::string& url) {
    const std::string bundleID = queryValue(url, "bundleId");
    return CanonicalJSON::encode(JSONValue::object({
        {"resultCount", JSONValue(1)},
        {"results", JSONValue::array({JSONValue::object({
                        {"trackId", JSONValue(1)},
                        {"bundleId", JSONValue(bundleID)},
                    })})},
    }));
}

std::vector<BrewfileEntry> FakeBrewRunner::installed() const {
    std::lock_guard guard(lock_);
    return installed_;
}

}  // namespace quillmere
