/*
 * Turns a local run's outcome into text: its case name, then the payload if it carries one.
 */
#include "SyncCore/Engine/LocalOutcome.hpp"

#include "SyncCore/Engine/OutcomeText.hpp"

namespace quillmere {

std::string_view LocalOutcome::caseName(Kind kind) {
    switch (kind) {
    case Kind::pushed: return "pushed";
    case Kind::adoptedRemote: return "adoptedRemote";
    case Kind::conflict: return "conflict";
    case Kind::disabled: return "disabled";
    case Kind::echoSuppressed: return "echoSuppressed";
    case Kind::unchanged: return "unchanged";
    case Kind::pinnedReadOnly: return "pinnedReadOnly";
    case Kind::awaitingSeed: return "awaitingSeed";
    case Kind::alreadyInSync: return "alreadyInSync";
    }
    // Reached only by a value that is none of the cases above; it keeps the function from running
    // off its end.
    return "unknown";
}

std::string LocalOutcome::description() const {
    std::string text(caseName(kind_));
    // The variant holds one alternative at a time, so at most one of these two checks adds text.
    if (const Snapshot* s = snapshot()) text += "(" + OutcomeText::snapshot(*s) + ")";
    if (const Conflict* c = recordedConflict()) text += "(" + OutcomeText::conflict(*c) + ")";
    return text;
}

}  // namespace quillmere
