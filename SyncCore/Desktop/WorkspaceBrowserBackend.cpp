#include "SyncCore/Desktop/WorkspaceBrowserBackend.hpp"

#include "Platform/Seconds.hpp"
#include "SyncCore/Desktop/DesktopError.hpp"
#include "SyncCore/Desktop/XDGBrowserWorkspace.hpp"

#include <array>
#include <exception>
#include <future>
#include <mutex>
#include <stop_token>

namespace quillmere {

namespace {

// Hands an outcome to the one waiting caller at most once. The completion may
// run on any thread at the same moment as the time-out, so the waiter is taken
// out under the lock and resumed outside it; whoever comes second finds nothing.
class ResumeOnce {
public:
    explicit ResumeOnce(std::promise<WorkspaceBrowserBackend::Outcome> waiter) : continuation_(std::move(waiter)) {}

    void resume(WorkspaceBrowserBackend::Outcome outcome) {
        std::optional<std::promise<WorkspaceBrowserBackend::Outcome>> waiter;
        {
            std::lock_guard guard(lock_);
            waiter.swap(continuation_);
        }
        if (waiter) {
            waiter->set_value(std::move(outcome));
        }
    }

private:
    std::mutex lock_;
    std::optional<std::promise<WorkspaceBrowserBackend::Outcome>> continuation_;
};

constexpr std::string_view timeoutName = "The browser confirmation time-out";

}  // namespace

WorkspaceBrowserBackend::WorkspaceBrowserBackend(double confirmationTimeout)
    : WorkspaceBrowserBackend(confirmationTimeout, std::make_shared<XDGBrowserWorkspace>(),
                              std::make_shared<SystemScheduler>()) {}

WorkspaceBrowserBackend::WorkspaceBrowserBackend(double confirmationTimeout,
                                                 std::shared_ptr<BrowserWorkspace> workspace,
                                                 std::shared_ptr<Scheduler> scheduler)
    : confirmationTimeout_(confirmationTimeout), workspace_(std::move(workspace)), scheduler_(std::move(scheduler)) {
    millisecondsFromSeconds(confirmationTimeout_, timeoutName);  // refuse a time-out no wait can take
}

std::optional<std::string> WorkspaceBrowserBackend::defaultBrowser() {
    try {
        const auto app = workspace_->applicationToOpen(probeURL);
        if (!app) {
            return std::nullopt;
        }
        return workspace_->bundleIdentifier(*app);
    } catch (const std::exception&) {
        return std::nullopt;  // what can't be found out counts as no browser
    }
}

void WorkspaceBrowserBackend::setDefaultBrowser(const FileURL& appURL) {
    for (const std::string scheme : {"http", "https"}) {
        const Outcome outcome = waitForCompletion(
            confirmationTimeout_,
            [&](BrowserWorkspace::Completion done) {
                workspace_->setDefaultApplication(appURL, scheme, std::move(done));
            },
            *scheduler_);
        if (outcome.kind == Outcome::Kind::timedOut) {
            throw DesktopError::browserChangeFailed(std::string(noAnswer));
        }
        if (outcome.failure) {
            throw DesktopError::browserChangeFailed(*outcome.failure);
        }
    }
}

WorkspaceBrowserBackend::Outcome WorkspaceBrowserBackend::waitForCompletion(double timeout, const Start& start,
                                                                            Scheduler& scheduler) {
    const auto limit = millisecondsFromSeconds(timeout, timeoutName);
    std::promise<Outcome> waiter;
    std::future<Outcome> first = waiter.get_future();
    // Shared with the completion, which may be called long after this returns.
    auto once = std::make_shared<ResumeOnce>(std::move(waiter));
    auto answered = std::make_shared<std::stop_source>();

    start([once, answered](std::optional<std::string> failure) {
        once->resume(Outcome::finished(std::move(failure)));
        answered->request_stop();
    });
    // An answer cuts the sleep short; a sleep that ran its course is the time-out.
    scheduler.sleepFor(limit, answered->get_token());
    once->resume(Outcome::timedOut());
    return first.get();
}

}  // namespace quillmere
