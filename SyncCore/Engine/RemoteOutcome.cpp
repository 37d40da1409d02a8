/*
 * Gives a remote run's outcome as text, built from its kind and whichever payload it holds.
 */
#include "SyncCore/Engine/RemoteOutcome.hpp"

#include "SyncCore/Engine/OutcomeText.hpp"

namespace quillmere {

std::string_view RemoteOutcome::caseName(Kind kind) {
    switch (kind) {
    case Kind::applied: return "applied";
    case Kind::conflict: return "conflict";
    case Kind::disabled: return "disabled";
    case Kind::noRemote: return "noRemote";
    case Kind::alreadyInSync: return "alreadyInSync";
    case Kind::stale: return "stale";
    case Kind::ignoredPinnedSource: return "ignoredPinnedSource";
    }
    // Without a default label above, compilers that check enum switches can warn when a new kind
    // lacks a name.
    return "unknown";
}

std::string RemoteOutcome::description() const {
    std::string text(caseName(kind_));
    // For the kinds without a payload both pointers are null, and the bare name is returned.
    if (const Snapshot* s = snapshot()) text += "(" + OutcomeText::snapshot(*s) + ")";
    if (const Conflict* c = recordedConflict()) text += "(" + OutcomeText::conflict(*c) + ")";
    return text;
}

}  // namespace quillmere
