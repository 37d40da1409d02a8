#pragma once

#include "App/Core/Services/MainExecutor.hpp"
#include "App/Core/Services/TaskPool.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillmere {

// The result of background work as the main thread receives it: a value or
// the exception the work threw.
template <class T>
class Outcome {
public:
    static Outcome success(T value) { return Outcome(std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool ok() const { return state_.index() == 0; }
    // The value, or the work's exception thrown again.
    T& value() {
        if (!ok()) std::rethrow_exception(std::get<1>(state_));
        return std::get<0>(state_);
    }
    std::exception_ptr error() const { return ok() ? nullptr : std::get<1>(state_); }

private:
    explicit Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    explicit Outcome(std::exception_ptr error) : state_(std::in_place_index<1>, std::move(error)) {}
    std::variant<T, std::exception_ptr> state_;
};

struct Unit {
    bool operator==(const Unit&) const = default;
};

// Runs `work` on the pool and hands its outcome to `then` on the main thread,
// but only while `owner` is still alive: the model is held weakly, so work
// that finishes after the model went away is dropped.
template <class Owner, class Work, class Then>
void runInBackground(TaskPool& pool, MainExecutor& main, std::weak_ptr<Owner> owner, Work work, Then then) {
    using Raw = std::invoke_result_t<Work&>;
    using Value = std::conditional_t<std::is_void_v<Raw>, Unit, Raw>;
    pool.run([&main, owner = std::move(owner), work = std::move(work), then = std::move(then)]() mutable {
        std::optional<Outcome<Value>> outcome;
        try {
            if constexpr (std::is_void_v<Raw>) {
                work();
                outcome = Outcome<Value>::success(Unit{});
            } else {
                outcome = Outcome<Value>::success(work());
            }
        } catch (...) {
            outcome = Outcome<Value>::failure(std::current_exception());
        }
        main.post([owner = std::move(owner), then = std::move(then), result = std::move(*outcome)]() mutable {
            if (auto alive = owner.lock()) then(std::move(result));
        });
    });
}

}  // namespace quillmere
