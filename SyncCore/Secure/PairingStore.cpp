/*
 * Keeps the pairing state in memory and mirrors it to one JSON file. The constructor loads that
 * file; after that, memory is what is read, and each operation that changes it rewrites the whole
 * file before returning. Public operations take lock_ and then use the private helpers, which
 * expect it to be held and don't take it themselves. Changes to the peers are announced to
 * listeners under a separate lock, once lock_ is free.
 */
#include "SyncCore/Secure/PairingStore.hpp"

#include "Platform/Error.hpp"
#include "Platform/ISO8601.hpp"
#include "Platform/LocalizedText.hpp"
#include "Platform/PathText.hpp"
#include "Platform/PersistentFiles.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/FoundationJSON.hpp"
#include "SyncCore/Peer/PeerJSONFields.hpp"
#include "SyncCore/Secure/PrivateFiles.hpp"
#include "SyncCore/Setup/SetupError.hpp"

#include <algorithm>
#include <stdexcept>

namespace quillmere {

namespace {

// Treats an explicit null like a missing key, so `"pairingCode": null` means no code rather than a
// value of the wrong type.
const JSONValue* present(const JSONObject& object, std::string_view key) {
    const JSONValue* value = object.find(key);
    return value == nullptr || value->isNull() ? nullptr : value;
}

}  // namespace

// The two optional members are left out when empty, while peers and trusted are written even then,
// because `decode` refuses a file without them. A fresh state gives failedAttempts 0, an empty
// array and an empty object.
std::string PairingStore::encode(const PairingFile& state) {
    JSONObject object;
    if (state.codeIssuedAt) object.set("codeIssuedAt", ISO8601::formatInternetDateTime(*state.codeIssuedAt));
    object.set("failedAttempts", state.failedAttempts);
    if (state.pairingCode) object.set("pairingCode", *state.pairingCode);
    JSONValue::Array peers;
    peers.reserve(state.peers.size());
    for (const PeerRecord& record : state.peers) peers.push_back(record.jsonValue(PeerRecord::isoDate));
    object.set("peers", JSONValue(std::move(peers)));
    JSONObject trusted;
    for (const auto& [digest, machine] : state.trusted) trusted.set(digest, machine);
    object.set("trusted", JSONValue(std::move(trusted)));
    return FoundationJSON::prettySorted(JSONValue(std::move(object)));
}

// Fills a local state and returns it only when complete: one bad peer record or trusted value
// rejects the whole file, so no later write can replace it with a partial state.
PairingStore::PairingFile PairingStore::decode(std::string_view bytes) {
    try {
        const JSONValue document = CanonicalJSON::decode(bytes);
        const JSONObject& object = PeerJSONFields::object(document, "pairing file");
        PairingFile state;
        state.failedAttempts = PeerJSONFields::integer(object, "failedAttempts");
        if (const JSONValue* code = present(object, "pairingCode")) {
            const std::string* text = code->stringValue();
            if (text == nullptr) throw std::runtime_error("'pairingCode' is not a string");
            state.pairingCode = *text;
        }
        if (const JSONValue* issued = present(object, "codeIssuedAt")) {
            const std::string* text = issued->stringValue();
            // A value that isn't text yields no date, so it meets the same error as text that
            // doesn't parse.
            std::optional<Date> date = text ? ISO8601::parseInternetDateTime(*text) : std::nullopt;
            if (!date) throw std::runtime_error("'codeIssuedAt' is not a date in the expected form");
            state.codeIssuedAt = *date;
        }
        const JSONValue* peers = present(object, "peers");
        if (peers == nullptr || peers->arrayValue() == nullptr) throw std::runtime_error("'peers' is not an array");
        for (const JSONValue& record : *peers->arrayValue()) {
            state.peers.push_back(PeerRecord::fromJSON(record, PeerRecord::readISODate));
        }
        const JSONValue* trusted = present(object, "trusted");
        if (trusted == nullptr || trusted->objectValue() == nullptr) {
            throw std::runtime_error("'trusted' is not an object");
        }
        for (const auto& [digest, machine] : *trusted->objectValue()) {
            const std::string* text = machine.stringValue();
            if (text == nullptr) throw std::runtime_error("a 'trusted' value is not a string");
            state.trusted.emplace(digest, *text);
        }
        return state;
    } catch (const Error& failure) {
        // Errors from the readers take on the type this function promises; the runtime_errors
        // thrown above pass this handler untouched.
        throw std::runtime_error(failure.description());
    }
}

PairingStore::PairingStore(const std::filesystem::path& supportDir, CodeGenerator codeGenerator)
    : supportDir_(supportDir), fileURL_(PathText::joined(supportDir, "peers.json")),
      codeGenerator_(std::move(codeGenerator)) {
    // Read first and look only when that fails: a file that is simply not
    // there is an empty pairing state, anything else at its place (a broken
    // link included) is a file that can't be read.
    std::string bytes;
    try {
        bytes = PersistentFiles::readRegularFile(fileURL_);
    } catch (const Error& failure) {
        if (!PrivateFiles::exists(fileURL_)) return;
        throw SetupError::io(fileURL_.string(), "unreadable pairing file: " + failure.description(),
                             failure.systemCause());
    }
    try {
        state_ = decode(bytes);
    } catch (const Error& failure) {
        throw SetupError::io(fileURL_.string(), "unreadable pairing file: " + failure.description());
    } catch (const std::runtime_error& failure) {
        throw SetupError::io(fileURL_.string(), std::string("unreadable pairing file: ") + failure.what());
    }
}

// Replaces the code, its time and the failure count together, so wrong attempts against an old
// code never count against the new one. The generator runs first: if it throws, the state is
// unchanged. Writing is left to the caller.
void PairingStore::issueCode(Date now) {
    state_.pairingCode = codeGenerator_();
    state_.codeIssuedAt = now;
    state_.failedAttempts = 0;
}

// Needs lock_ held, and the reference it returns points into state_, so it must be used or copied
// before the lock is released.
const std::string& PairingStore::readCode(Date now) {
    // The time must not lie before the issue, and the age must be under 600 s: a code issued at
    // 12:00:00 is still returned at 12:09:59 and replaced at 12:10:00.
    if (state_.pairingCode && state_.codeIssuedAt && now >= *state_.codeIssuedAt &&
        now - *state_.codeIssuedAt < codeLifetime) {
        return *state_.pairingCode;
    }
    issueCode(now);
    write();
    return *state_.pairingCode;
}

std::string PairingStore::currentCode(Date now) {
    std::lock_guard guard(lock_);
    return readCode(now);
}

bool PairingStore::verifyCode(Date now, const CodeTest& matching) {
    std::lock_guard guard(lock_);
    // An expired code is replaced before the test, which also sets the count to 0. A late attempt
    // with the old code therefore normally counts as the first failure against the new one.
    const std::string code = readCode(now);
    const bool passed = matching(code);
    if (passed) {
        state_.pairingCode.reset();
        state_.codeIssuedAt.reset();
        state_.failedAttempts = 0;
    } else {
        state_.failedAttempts += 1;
        // Failures one to four keep the code; the fifth makes the count 5, and issueCode sets it
        // back to 0 with a new code. Using >= also covers a larger count loaded from the file.
        if (state_.failedAttempts >= maxFailedAttempts) issueCode(now);
    }
    // Writing before returning means a pass is reported only once the used code is gone from the
    // file. If the write throws, memory keeps the change.
    write();
    return passed;
}

bool PairingStore::constantTimeEquals(std::string_view a, std::string_view b) noexcept {
    // The length term is needed because missing bytes are read as 0 below: "A" and "A" followed by
    // a zero byte differ in nothing else. The loop has no early exit, so the position of a
    // mismatch doesn't alter the number of rounds.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        const unsigned y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        difference |= x ^ y;
    }
    return difference == 0;
}

std::vector<PeerRecord> PairingStore::peers() const {
    std::lock_guard guard(lock_);
    return state_.peers;
}

void PairingStore::savePeer(const PeerRecord& record) {
    const PeersChangedOnExit tell{*this};  // runs after the guard below is released
    std::lock_guard guard(lock_);
    std::erase_if(state_.peers, [&](const PeerRecord& stored) { return stored.machineID == record.machineID; });
    state_.peers.push_back(record);
    // The sort is stable and the record was just appended, so among peers whose names compare
    // equal the one saved last comes last.
    std::stable_sort(state_.peers.begin(), state_.peers.end(), [](const PeerRecord& a, const PeerRecord& b) {
        return LocalizedText::standardCompare(a.name, b.name) < 0;
    });
    write();
}

void PairingStore::removePeer(const MachineID& machine) {
    const PeersChangedOnExit tell{*this};
    std::lock_guard guard(lock_);
    std::erase_if(state_.peers, [&](const PeerRecord& stored) { return stored.machineID == machine; });
    // trusted is keyed by digest with the machine as its value, so the entries are searched by
    // value; several digests may name one machine.
    std::erase_if(state_.trusted, [&](const auto& entry) { return entry.second == machine.rawValue; });
    write();
}

std::shared_ptr<void> PairingStore::listenForPeerChanges(PeersListener listener) {
    auto held = std::make_shared<PeersListener>(std::move(listener));
    std::lock_guard guard(listenersLock_);
    // A released handle leaves an expired entry behind. Those are cleared here, at the next
    // registration; peersChanged merely skips them.
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    listeners_.push_back(held);
    return held;
}

void PairingStore::peersChanged() const noexcept {
    // Strong references are gathered under the lock and called after it is released, so a listener
    // may register another without deadlock. They also keep a listener alive through its call if
    // its handle is dropped meanwhile.
    std::vector<std::shared_ptr<PeersListener>> live;
    {
        std::lock_guard guard(listenersLock_);
        for (const auto& weak : listeners_) {
            if (auto listener = weak.lock()) live.push_back(std::move(listener));
        }
    }
    for (const auto& listener : live) {
        try {
            // An empty std::function would throw when called, so it is skipped.
            if (*listener) (*listener)();
        } catch (...) {
            // A listener's trouble is its own; the change is made and written.
        }
    }
}

void PairingStore::write() {
    try {
        // A support folder made here is private; an existing one keeps its mode.
        PrivateFiles::ensurePrivateFolder(supportDir_, false);
        PrivateFiles::writePrivately(encode(state_), fileURL_);
    } catch (const Error& failure) {
        throw SetupError::io(fileURL_.string(), failure.description());
    } catch (const std::exception& failure) {
        throw SetupError::io(fileURL_.string(), failure.what());
    }
}

}  // namespace quillmere
