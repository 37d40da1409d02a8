#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillmere::testkit {

namespace detail {

template <typename Error>
std::string textOf(const Error& error) {
    if constexpr (requires { { error.description() } -> std::convertible_to<std::string>; }) {
        return error.description();
    } else {
        return error.what();
    }
}

}  // namespace detail

// Runs `action`, which must throw `Error`, and returns the error so the test
// can look at it. Returning normally is a test failure reported at the
// caller's line; an error of another type propagates, and GoogleTest reports
// it as unexpected.
template <typename Error, typename Action>
    requires std::invocable<Action&>
std::optional<Error> expectThrows(Action&& action, std::source_location where = std::source_location::current()) {
    try {
        std::forward<Action>(action)();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "nothing was thrown";
    return std::nullopt;
}

// As above, and the error's text (its `description()`, or `what()` for
// errors without one) must be exactly `description`.
template <typename Error, typename Action>
    requires std::invocable<Action&>
std::optional<Error> expectThrows(Action&& action, std::string_view description,
                                  std::source_location where = std::source_location::current()) {
    std::optional<Error> error = expectThrows<Error>(std::forward<Action>(action), where);
    if (error) {
        const std::string text = detail::textOf(*error);
        if (text != description) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << "the error reads\n  " << text << "\ninstead of\n  " << description;
        }
    }
    return error;
}

// As the first form, then hands the error to `inspect` for the checks the
// test makes on it.
template <typename Error, typename Action, typename Inspect>
    requires std::invocable<Action&> && std::invocable<Inspect&, const Error&>
void expectThrows(Action&& action, Inspect&& inspect, std::source_location where = std::source_location::current()) {
    if (const std::optional<Error> error = expectThrows<Error>(std::forward<Action>(action), where)) {
        std::forward<Inspect>(inspect)(*error);
    }
}

}  // namespace quillmere::testkit
