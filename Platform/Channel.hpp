#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace quillmere {

// An unbounded stream of values from one or more producers to one consumer.
//
// The consumer owns the `Channel` and reads it with `next`; producers hold
// copies of its `Sender`. The stream terminates once, either when a producer
// calls `finish` (values already sent are still delivered) or when the consumer
// drops the `Channel` (buffered values are discarded). Termination runs the
// handlers registered with `Sender::onTermination` on the thread that caused
// it, outside any lock, so a producer can stop its own work when nobody listens
// any more; `send` reports the same thing by returning false. When the last
// copy of the `Sender` goes away without `finish`, the stream finishes, so a
// consumer never waits for a producer that no longer exists.
template <typename T>
class Channel {
    struct State {
        std::mutex mutex;
        std::condition_variable_any available;
        std::deque<T> buffer;
        bool finished = false;    // no further values; the buffer drains first
        bool terminated = false;  // finished or consumer gone; handlers have been taken
        std::vector<std::function<void()>> handlers;

        // Marks the stream as terminated and returns the handlers to run, or
        // nothing when it already was.
        std::vector<std::function<void()>> terminateLocked() {
            if (terminated) return {};
            terminated = true;
            return std::exchange(handlers, {});
        }
    };

    static void run(std::vector<std::function<void()>>& handlers) {
        for (auto& handler : handlers) {
            handler();
        }
        handlers.clear();
    }

    static void finishState(State& state) {
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(state.mutex);
            if (state.finished) return;
            state.finished = true;
            handlers = state.terminateLocked();
        }
        state.available.notify_all();
        run(handlers);
    }

    // Finishes the stream when the last copy of the producing end is released.
    struct SenderLink {
        std::shared_ptr<State> state;
        explicit SenderLink(std::shared_ptr<State> s) : state(std::move(s)) {}
        SenderLink(const SenderLink&) = delete;
        SenderLink& operator=(const SenderLink&) = delete;
        ~SenderLink() { finishState(*state); }
    };

public:
    // The producing end; copies share one stream.
    class Sender {
    public:
        // Appends a value for the consumer. Returns false, dropping the value,
        // when the stream has finished or its consumer is gone.
        bool send(T value) const {
            State& state = *link_->state;
            {
                std::lock_guard lock(state.mutex);
                if (state.terminated) return false;
                state.buffer.push_back(std::move(value));
            }
            state.available.notify_one();
            return true;
        }

        // Ends the stream after the values already sent. Later calls do nothing.
        void finish() const { finishState(*link_->state); }

        // True once the stream has finished or its consumer has dropped it.
        bool isTerminated() const {
            std::lock_guard lock(link_->state->mutex);
            return link_->state->terminated;
        }

        // Adds a handler run once when the stream terminates, or at once (on
        // this thread) when it already has.
        void onTermination(std::function<void()> handler) const {
            State& state = *link_->state;
            {
                std::lock_guard lock(state.mutex);
                if (!state.terminated) {
                    state.handlers.push_back(std::move(handler));
                    return;
                }
            }
            handler();
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<SenderLink> link) : link_(std::move(link)) {}
        std::shared_ptr<SenderLink> link_;
    };

    // A new stream: the consuming end and its producing end.
    static std::pair<Channel, Sender> make() {
        auto state = std::make_shared<State>();
        Sender sender(std::make_shared<SenderLink>(state));
        return {Channel(std::move(state)), std::move(sender)};
    }

    // A stream that has already ended: `next` returns nothing at once.
    static Channel finished() {
        auto [channel, sender] = make();
        sender.finish();
        return std::move(channel);
    }

    Channel(Channel&& other) noexcept : state_(std::move(other.state_)) {}
    Channel& operator=(Channel&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() { close(); }

    // The next value, waiting as long as it takes. Nothing when the stream has
    // ended and every value was read, or when `stop` was requested first (the
    // stream stays usable then).
    std::optional<T> next(std::stop_token stop = {}) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->available.wait(lock, stop, [this] { return !state_->buffer.empty() || state_->finished; });
        if (state_->buffer.empty()) return std::nullopt;
        T value = std::move(state_->buffer.front());
        state_->buffer.pop_front();
        return value;
    }

    // The consumer stops listening: buffered values are discarded and the
    // producers are told. The destructor does the same.
    void close() {
        if (!state_) return;
        std::shared_ptr<State> state = std::move(state_);
        std::vector<std::function<void()>> handlers;
        std::deque<T> discarded;
        {
            std::lock_guard lock(state->mutex);
            handlers = state->terminateLocked();
            discarded.swap(state->buffer);
        }
        run(handlers);
    }

private:
    explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace quillmere
