/*
 * Wraps a shell script and a prompt text in one AppleScript command and has the command runner
 * pass it to osascript. A dismissed password dialog becomes an exception; any other result, failed
 * ones included, goes back to the caller as it is.
 */
#include "SyncCore/Setup/AppleScriptAdminRunner.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Setup/SetupError.hpp"

namespace quillmere {

namespace {

// Works in one pass, so added backslashes aren't escaped again: echo "a\b" becomes echo \"a\\b\",
// or echo 'a\\b' when quotes become apostrophes.
std::string escapedForLiteral(const std::string& text, bool quotesBecomeApostrophes) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += quotesBecomeApostrophes ? "'" : "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

AppleScriptAdminRunner::AppleScriptAdminRunner(std::shared_ptr<CommandRunner> runner) : runner_(std::move(runner)) {}

// Escapes for the AppleScript literal only; quoting within the shell script remains the caller's
// task.
std::string AppleScriptAdminRunner::appleScript(const std::string& script, const std::string& reason) {
    return "do shell script \"" + escapedForLiteral(script, false) + "\" with prompt \"" +
           escapedForLiteral(reason, true) + "\" with administrator privileges";
}

bool AppleScriptAdminRunner::isCancelledDialog(const CommandResult& result) {
    if (result.status == 0) return false;
    // osascript reports "<range>: execution error: <message> (<number>)". A failing
    // shell script's number is its exit status, which is never negative, so only
    // the dialog's own cancellation ends in (-128).
    const std::string message = UnicodeText::trimWhitespace(result.stderrText);
    // Only the last line counts, as the script's own error output may stand before it. Without the
    // trimming above, a final newline would leave that line empty.
    const auto lineStart = message.rfind('\n');
    const std::string_view lastLine =
        std::string_view(message).substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    constexpr std::string_view code = "(-128)";
    // "0:9: execution error: User canceled. (-128)" matches, while an ending of "(128)" doesn't.
    // The size test keeps the subtraction from wrapping around on a short line.
    return lastLine.find("execution error: ") != std::string_view::npos && lastLine.size() >= code.size() &&
           lastLine.substr(lastLine.size() - code.size()) == code;
}

CommandResult AppleScriptAdminRunner::runAsRoot(const std::string& script, const std::string& reason) {
    CommandResult result = runner_->run("/usr/bin/osascript", {"-e", appleScript(script, reason)});
    if (isCancelledDialog(result)) {
        throw SetupError::commandFailed("admin password", result.status, "cancelled");
    }
    return result;
}

}  // namespace quillmere
