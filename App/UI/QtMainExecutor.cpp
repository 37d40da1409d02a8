/*
 * Runs work on the GUI thread through Qt's event loop. Posted tasks become queued calls on the
 * context object; timers go through schedule() to arm(), which makes the QTimer on the GUI thread,
 * by a queued call when asked from another one. A timer's handle, its queued calls and its slot
 * meet in one shared TimerState, whose mutex guards the flags and the action. The stop flag is
 * tested again when work is about to run, so work queued before stop() is dropped too.
 */
#include "App/UI/QtMainExecutor.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <mutex>

namespace quillmere {

// One timer's life, shared by its Timer handle and the QTimer's slot. The
// QTimer is made and destroyed on the GUI thread only; the flags may be read
// and changed from any thread.
struct QtMainExecutor::TimerState {
    std::mutex mutex;
    bool cancelled = false;
    bool fired = false;  // a one-shot timer that has run
    bool repeating = false;
    int intervalMs = 0;
    std::function<void()> action;
    QPointer<QObject> context;
    QPointer<QTimer> timer;  // set once armed on the GUI thread
    std::shared_ptr<std::atomic<bool>> executorStopped;
};

class QtMainExecutor::TimerControl final : public Timer::Control {
public:
    explicit TimerControl(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}

    void cancel() noexcept override {
        QPointer<QObject> context;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->cancelled) return;
            state_->cancelled = true;
            context = state_->context;
        }
        // The QTimer belongs to the GUI thread: it is stopped and freed there.
        auto state = state_;
        // The closure keeps the state alive after the handle has gone. If arm() is still queued
        // there is no QTimer yet, and arm() will find the cancelled flag and make none.
        auto release = [state] {
            if (QTimer* timer = state->timer.data()) {
                timer->stop();
                timer->deleteLater();
            }
            // Declared before the lock and so destroyed after it is released: destructors of
            // captured objects may then use this timer's handle without deadlock.
            std::function<void()> dropped;
            std::lock_guard lock(state->mutex);
            dropped.swap(state->action);  // frees what the action captured, outside no lock of ours
        };
        if (!context) return;
        if (QThread::currentThread() == context->thread()) {
            release();
        } else {
            QMetaObject::invokeMethod(context.data(), release, Qt::QueuedConnection);
        }
    }

    bool isPending() const noexcept override {
        std::lock_guard lock(state_->mutex);
        // A repeating timer never sets fired, so it stays pending until it is cancelled, the
        // executor stops or the context goes.
        return !state_->cancelled && !state_->fired && state_->context && !*state_->executorStopped;
    }

private:
    std::shared_ptr<TimerState> state_;
};

// The default context is read here, so the application object must already exist; with no context
// at all, posts and timers are dropped.
QtMainExecutor::QtMainExecutor(QObject* context, std::shared_ptr<Clock> clock)
    : context_(context ? context : QCoreApplication::instance()),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

QtMainExecutor::~QtMainExecutor() = default;

// Queued even when called on the GUI thread, so a task never runs inside its caller.
void QtMainExecutor::post(std::function<void()> task) {
    QObject* context = context_.data();
    if (!context || !task || *stopped_) return;
    QMetaObject::invokeMethod(
        context,
        [stopped = stopped_, task = std::move(task)] {
            if (!*stopped) task();
        },
        Qt::QueuedConnection);
}

void QtMainExecutor::stop() { stopped_->store(true); }

bool QtMainExecutor::isMainThread() const {
    QObject* context = context_.data();
    return context && QThread::currentThread() == context->thread();
}

Timer QtMainExecutor::runAfter(std::chrono::milliseconds delay, std::function<void()> action) {
    return schedule(delay, false, std::move(action));
}

Timer QtMainExecutor::repeatEvery(std::chrono::milliseconds interval, std::function<void()> action) {
    return schedule(interval, true, std::move(action));
}

Date QtMainExecutor::now() const { return clock_->now(); }

Timer QtMainExecutor::schedule(std::chrono::milliseconds delay, bool repeating, std::function<void()> action) {
    auto state = std::make_shared<TimerState>();
    state->repeating = repeating;
    const auto longest = std::chrono::milliseconds(std::numeric_limits<int>::max());
    // A repeating timer gets at least 1 ms, as a zero interval would fire on every pass of the
    // event loop. A delay of -5 becomes 0 for a one-shot, and 3000000000 is cut to 2147483647, the
    // most an int holds.
    auto clamped = std::clamp(delay, std::chrono::milliseconds(repeating ? 1 : 0), longest);
    state->intervalMs = static_cast<int>(clamped.count());
    state->action = std::move(action);
    state->context = context_;
    state->executorStopped = stopped_;
    QObject* context = context_.data();
    if (context) {
        if (QThread::currentThread() == context->thread()) {
            arm(state);
        } else {
            QMetaObject::invokeMethod(context, [state] { arm(state); }, Qt::QueuedConnection);
        }
    }
    return Timer(std::make_shared<TimerControl>(state));
}

void QtMainExecutor::arm(const std::shared_ptr<TimerState>& state) {
    QObject* context = state->context.data();
    {
        std::lock_guard lock(state->mutex);
        // A cancel or stop may have come in while this call was queued.
        if (state->cancelled || !context || *state->executorStopped) return;
    }
    auto* timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!state->repeating);
    timer->setInterval(state->intervalMs);
    // The slot holds the state weakly: a timer whose handle is gone has been
    // cancelled, and its QTimer is on its way out.
    std::weak_ptr<TimerState> weak = state;
    QObject::connect(timer, &QTimer::timeout, timer, [weak, timer] {
        auto state = weak.lock();
        if (!state) return;
        std::function<void()> action;
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled || *state->executorStopped) return;
            if (!state->repeating) {
                state->fired = true;
                action = std::move(state->action);
            } else {
                // Copied, not moved, for the next tick, and so that an action cancelling its own
                // timer does not destroy the function being run.
                action = state->action;
            }
        }
        if (!state->repeating) timer->deleteLater();
        // Run with the mutex released, since the action may call cancel() or isPending(), which
        // lock it.
        if (action) action();
    });
    {
        std::lock_guard lock(state->mutex);
        state->timer = timer;
    }
    timer->start();
}

}  // namespace quillmere
