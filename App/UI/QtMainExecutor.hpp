#pragma once

#include "App/Core/Services/MainExecutor.hpp"
#include "Platform/Clock.hpp"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

namespace quillmere {

// The model's main thread is Qt's event loop: posted work arrives as queued
// calls and timers are QTimers living on the GUI thread, so model code and
// widgets never run concurrently. Work posted to a context object that has
// gone (the application quitting) is dropped, never run on a dead object.
class QtMainExecutor final : public MainExecutor {
public:
    // `context` defaults to the application object; it must live on the GUI
    // thread. `clock` supplies now() (the system clock by default).
    explicit QtMainExecutor(QObject* context = nullptr, std::shared_ptr<Clock> clock = nullptr);
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    void post(std::function<void()> task) override;
    Timer runAfter(std::chrono::milliseconds delay, std::function<void()> action) override;
    Timer repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) override;
    Date now() const override;
    // Queued calls and armed timers then find the executor stopped and do nothing.
    void stop() override;

    bool isMainThread() const;

private:
    struct TimerState;
    class TimerControl;
    Timer schedule(std::chrono::milliseconds delay, bool repeating, std::function<void()> action);
    static void arm(const std::shared_ptr<TimerState>& state);

    QPointer<QObject> context_;
    std::shared_ptr<Clock> clock_;
    // Shared with every queued call and timer, which may outlive the executor.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quillmere
