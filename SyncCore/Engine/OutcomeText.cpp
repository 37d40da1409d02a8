/*
 * Joins the fields of a snapshot or a conflict into text, with the conflict form calling the
 * snapshot form for both of its sides.
 */
#include "SyncCore/Engine/OutcomeText.hpp"

#include "Platform/ISO8601.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"

namespace quillmere::OutcomeText {

// The payload is written out in full, so the text grows with it, and a conflict's text holds two
// payloads.
std::string snapshot(const Snapshot& s) {
    return "Snapshot(item: " + s.item + ", payload: " + CanonicalJSON::encode(s.payload) + ", hash: " + s.hash +
           ", vector: " + CanonicalJSON::encode(s.vector.jsonValue()) +
           ", writtenAt: " + ISO8601::formatWithFractionalSeconds(s.writtenAt) + ", writtenBy: " + s.writtenBy.rawValue +
           ")";
}

std::string conflict(const Conflict& c) {
    return "Conflict(id: " + c.id.uuidString() + ", item: " + c.item + ", local: " + snapshot(c.local) +
           ", remote: " + snapshot(c.remote) + ", detectedAt: " + ISO8601::formatWithFractionalSeconds(c.detectedAt) +
           ", autoResolution: " + std::string(Conflict::sideName(c.autoResolution)) +
           ", resolvedByUser: " + (c.resolvedByUser ? "true" : "false") + ")";
}

}  // namespace quillmere::OutcomeText
