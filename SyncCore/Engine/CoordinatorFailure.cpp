/*
 * Turns a background failure into text and stage names back into stages. Both directions search
 * one table, so a name given for a listed stage reads back as that same stage.
 */
#include "SyncCore/Engine/CoordinatorFailure.hpp"

#include "Platform/ErrorText.hpp"
#include <array>
#include <utility>

namespace quillmere {

namespace {

// A new stage needs a row here and a larger array size; without a row, stageName answers
// "unknown", which stageNamed doesn't accept.
constexpr std::array<std::pair<CoordinatorFailure::Stage, std::string_view>, 5> kStageNames{{
    {CoordinatorFailure::Stage::initialSync, "initialSync"},
    {CoordinatorFailure::Stage::localChange, "localChange"},
    {CoordinatorFailure::Stage::remoteChange, "remoteChange"},
    {CoordinatorFailure::Stage::transport, "transport"},
    {CoordinatorFailure::Stage::maintenance, "maintenance"},
}};

}  // namespace

std::string_view CoordinatorFailure::stageName(Stage stage) {
    for (const auto& [value, name] : kStageNames) {
        if (value == stage) return name;
    }
    return "unknown";
}

std::optional<CoordinatorFailure::Stage> CoordinatorFailure::stageNamed(std::string_view name) {
    for (const auto& [value, text] : kStageNames) {
        if (text == name) return value;
    }
    return std::nullopt;
}

std::string CoordinatorFailure::errorText(const std::exception_ptr& error) {
    return describe(error);
}

std::string CoordinatorFailure::description() const {
    std::string text(stageName(stage));
    if (item) text += " '" + *item + "'";
    text += ": ";
    text += errorText(error);
    return text;
}

}  // namespace quillmere
