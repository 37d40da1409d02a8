#pragma once

#include "Platform/Scheduler.hpp"
#include "SyncCore/Desktop/BrowserBackend.hpp"
#include "SyncCore/Desktop/BrowserWorkspace.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The default browser through the system's workspace. Changing it makes the
// system ask the user to confirm; the backend waits for that answer for a
// bounded time, once for "http" and then once for "https".
class WorkspaceBrowserBackend final : public BrowserBackend {
public:
    // How one wait for the system's answer ended.
    struct Outcome {
        enum class Kind { finished, timedOut };

        Kind kind = Kind::finished;
        // For `finished`: the failure the system reported, nothing on success.
        std::optional<std::string> failure;

        static Outcome finished(std::optional<std::string> failure) { return {Kind::finished, std::move(failure)}; }
        static Outcome timedOut() { return {Kind::timedOut, std::nullopt}; }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    using Start = std::function<void(BrowserWorkspace::Completion)>;

    // Asks which app opens a link to this reserved example host.
    static constexpr std::string_view probeURL = "https://example.com";
    static constexpr std::string_view noAnswer = "no answer to macOS's confirmation dialog yet";

    // The live form: this desktop's own settings, waited on in real time.
    explicit WorkspaceBrowserBackend(double confirmationTimeout);
    // `confirmationTimeout` (seconds, per scheme) must be finite, zero or more
    // and below 2^64 nanoseconds; otherwise std::invalid_argument.
    WorkspaceBrowserBackend(double confirmationTimeout, std::shared_ptr<BrowserWorkspace> workspace,
                            std::shared_ptr<Scheduler> scheduler);

    double confirmationTimeout() const noexcept { return confirmationTimeout_; }

    std::optional<std::string> defaultBrowser() override;
    // Throws DesktopError::browserChangeFailed with the system's description, or
    // with `noAnswer` when the time-out passed first. A refused "http" stops
    // before "https"; a changed "http" stays changed when "https" fails.
    void setDefaultBrowser(const FileURL& appURL) override;

    // Calls `start` at once with a completion and returns whichever comes
    // first: that completion's answer, or the end of `timeout` seconds on
    // `scheduler`. The other one, when it comes, changes nothing; so does a
    // second call of the completion, which stays safe to call at any time.
    static Outcome waitForCompletion(double timeout, const Start& start, Scheduler& scheduler);

private:
    double confirmationTimeout_;
    std::shared_ptr<BrowserWorkspace> workspace_;
    std::shared_ptr<Scheduler> scheduler_;
};

}  // namespace quillmere
