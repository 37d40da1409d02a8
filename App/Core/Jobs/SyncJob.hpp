#pragma once

#include "App/Core/Records/RecordList.hpp"
#include "Platform/Clock.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Model/JSONValue.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// One unit of bringing something over from the other Mac: an app, one
// Homebrew run over the ticked tools, a settings area, or installing Homebrew.
struct SyncJob {
    enum class Kind { app, tools, settings, homebrew };
    enum class State { queued, running, waiting, done, attention, failed };

    // Where the user can get an app by hand.
    struct OfficialSource {
        enum class Kind { appStore, developerSite, webSearch };

        Kind kind = Kind::appStore;
        std::string bundleID;
        std::string name;
        std::optional<std::string> url;  // absent for the App Store

        friend bool operator==(const OfficialSource&, const OfficialSource&) = default;
    };

    UUID id;
    Kind kind = Kind::app;
    std::string title;
    std::string detail;
    State state = State::queued;
    std::optional<double> fraction;
    Date created;
    std::optional<Date> finished;
    UUID batch;
    std::optional<std::string> settingsURL;
    std::optional<OfficialSource> officialSource;

    // Still in progress: queued or running (waiting is not).
    bool isActive() const { return state == State::queued || state == State::running; }

    static std::string_view rawValue(Kind kind);
    static std::string_view rawValue(State state);
    static std::string_view rawValue(OfficialSource::Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);
    static std::optional<State> stateFromRawValue(std::string_view raw);
    static std::optional<OfficialSource::Kind> sourceKindFromRawValue(std::string_view raw);

    // The object of progress.json. "id", "kind", "title", "detail", "state",
    // "created" and "batch" always; "fraction", "finished", "settingsURL" and
    // "officialSource" when present; "storeApp" never. Dates in the ISO form.
    JSONValue toJSON() const;
    // Reads one job; nothing when the record is unreadable. Missing "detail"
    // reads as empty, "state" as queued, "created" as `now`. A legacy
    // "storeApp" object stands for an App Store source when there is no
    // "officialSource".
    static std::optional<SyncJob> fromJSON(const JSONValue& value, Date now);
    // The jobs of progress.json in file order, read by the same rules, or
    // nothing when any record is unreadable or the text is no JSON array.
    static std::optional<std::vector<SyncJob>> decodeList(std::string_view bytes, Date now,
                                                          RecordList::Path path = RecordList::Path::direct);

    friend bool operator==(const SyncJob&, const SyncJob&) = default;
};

struct SyncJobHash {
    std::size_t operator()(const SyncJob& job) const noexcept;
};

}  // namespace quillmere
