#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// A failure of the coordinator's background work, as it reaches the
// application: where it happened, the item when there is one, and the error.
struct CoordinatorFailure {
    enum class Stage {
        initialSync,   // the first pass failed as a whole, or for one item
        localChange,   // a local run failed
        remoteChange,  // a remote run failed
        transport,     // the transport reported an error, or stopped reporting
        maintenance,   // pruning the conflict archive failed
    };

    Stage stage = Stage::initialSync;
    std::optional<std::string> item;
    std::exception_ptr error;  // never null

    // "initialSync", "localChange", ...; and back (nothing for any other text).
    static std::string_view stageName(Stage stage);
    static std::optional<Stage> stageNamed(std::string_view name);

    // The text of any error the library throws: its description, or what() of
    // a standard exception.
    static std::string errorText(const std::exception_ptr& error);

    // The stage's name, a blank and the item in single quotes when there is
    // one, ": " and the error's text: "localChange 'dock': ...".
    std::string description() const;
};

}  // namespace quillmere
