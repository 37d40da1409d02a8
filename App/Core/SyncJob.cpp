/*
 * Turns sync jobs into JSON records and back, and hashes them. Three tables pair enumerators with
 * their stored texts, and both directions go through them: toJSON by way of nameOf, fromJSON by
 * way of valueNamed. Reading is all or nothing: fromJSON hands the members to a Reader, which only
 * notes that something was wrong, and the values are used once that flag has been checked. A
 * nested source object gets a Reader of its own, and its failure rejects the whole job.
 */
#include "App/Core/SyncJob.hpp"

#include "App/Core/ISOCoders.hpp"
#include "App/Core/RecordList.hpp"

#include <array>
#include <functional>
#include <utility>

namespace quillmere {

namespace {

// Records hold these texts, so changing one makes fromJSON reject records written with the old
// text. A new enumerator needs a row and a larger array size; without its row, nameOf would give
// "app", the first entry.
constexpr std::array<std::pair<SyncJob::Kind, std::string_view>, 4> kindNames{{
    {SyncJob::Kind::app, "app"},
    {SyncJob::Kind::tools, "tools"},
    {SyncJob::Kind::settings, "settings"},
    {SyncJob::Kind::homebrew, "homebrew"},
}};

constexpr std::array<std::pair<SyncJob::State, std::string_view>, 6> stateNames{{
    {SyncJob::State::queued, "queued"},
    {SyncJob::State::running, "running"},
    {SyncJob::State::waiting, "waiting"},
    {SyncJob::State::done, "done"},
    {SyncJob::State::attention, "attention"},
    {SyncJob::State::failed, "failed"},
}};

constexpr std::array<std::pair<SyncJob::OfficialSource::Kind, std::string_view>, 3> sourceNames{{
    {SyncJob::OfficialSource::Kind::appStore, "appStore"},
    {SyncJob::OfficialSource::Kind::developerSite, "developerSite"},
    {SyncJob::OfficialSource::Kind::webSearch, "webSearch"},
}};

// A value with no row gets the first row's name rather than an error. The view points into a
// string literal, so it stays valid for the whole run.
template <class Table, class Value>
std::string_view nameOf(const Table& table, Value value) {
    for (const auto& [v, name] : table) {
        if (v == value) return name;
    }
    return table.front().second;
}

// The text must match exactly: "app" gives Kind::app, "App" gives nothing. Unlike nameOf there is
// no fallback, and Reader::raw turns the empty result into a failed record.
template <class Table>
auto valueNamed(const Table& table, std::string_view raw) -> std::optional<typename Table::value_type::first_type> {
    for (const auto& [v, name] : table) {
        if (name == raw) return v;
    }
    return std::nullopt;
}

// Reading one record: every present key must have its type, required keys
// must be there. Each member is fetched once (see RecordList::Members) and
// handed over here, absent as null; `failed` says that the record failed.
class Reader {
public:
    bool failed() const { return failed_; }

    // The pointer leads into the JSON value being read, so it holds only while that value lives.
    // Null comes back only together with the failure flag, which lets callers put off their check
    // until everything is fetched.
    const std::string* requiredString(const JSONValue* value) {
        if (!value || !value->stringValue()) {
            failed_ = true;
            return nullptr;
        }
        return value->stringValue();
    }

    // Absent (or null, which the platform's decoder reads as absent) gives
    // nothing without failing; any other type fails.
    const std::string* optionalString(const JSONValue* value) {
        if (!value || value->isNull()) return nullptr;
        // A wrong type returns null just as an absent member does; only failed() tells the two
        // apart.
        if (!value->stringValue()) failed_ = true;
        return value->stringValue();
    }

    std::optional<double> optionalNumber(const JSONValue* value) {
        if (!value || value->isNull()) return std::nullopt;
        // A whole number such as 1 may arrive as Int, so both kinds are taken and come out as a
        // double.
        if (value->kind() != JSONValue::Kind::Double && value->kind() != JSONValue::Kind::Int) {
            failed_ = true;
            return std::nullopt;
        }
        return value->doubleValue();
    }

    // A non-null result is sure to hold an object; readSource and readStoreApp rely on that when
    // they dereference objectValue() without a check.
    const JSONValue* optionalObject(const JSONValue* value) {
        if (!value || value->isNull()) return nullptr;
        if (!value->objectValue()) {
            failed_ = true;
            return nullptr;
        }
        return value;
    }

    // Null text passes through without a failure, because the string getter before it has already
    // decided whether absence is allowed. The same step, here and in date and raw, thus serves
    // required and optional members; only text that can't be read fails.
    std::optional<UUID> uuid(const std::string* text) {
        if (!text) return std::nullopt;
        auto id = UUID::parse(*text);
        if (!id) failed_ = true;
        return id;
    }

    std::optional<Date> date(const std::string* text) {
        if (!text) return std::nullopt;
        auto date = ISOCoders::decodeDate(*text);
        if (!date) failed_ = true;
        return date;
    }

    template <class Table>
    auto raw(const Table& table, const std::string* text) -> std::optional<typename Table::value_type::first_type> {
        if (!text) return std::nullopt;
        auto value = valueNamed(table, *text);
        if (!value) failed_ = true;
        return value;
    }

private:
    bool failed_ = false;
};

enum class JobKey { batch, created, detail, finished, fraction, id, kind, officialSource, settingsURL, state, storeApp, title };
using JobMembers = RecordList::Members<JobKey, 12>;
// The names stand in the order of the JobKey enumerators, so a new key goes into both lists at the
// same place, and the count of 12 goes up with them.
constexpr auto jobKeys = JobMembers::keys({"batch", "created", "detail", "finished", "fraction", "id", "kind",
                                           "officialSource", "settingsURL", "state", "storeApp", "title"});

enum class SourceKey { bundleID, kind, name, url };
using SourceMembers = RecordList::Members<SourceKey, 4>;
constexpr auto sourceKeys = SourceMembers::keys({"bundleID", "kind", "name", "url"});

std::optional<SyncJob::OfficialSource> readSource(const JSONValue& object) {
    const SourceMembers members(*object.objectValue(), sourceKeys);
    Reader reader;
    const auto kind = reader.raw(sourceNames, reader.requiredString(members[SourceKey::kind]));
    const std::string* bundleID = reader.requiredString(members[SourceKey::bundleID]);
    const std::string* name = reader.requiredString(members[SourceKey::name]);
    const std::string* url = reader.optionalString(members[SourceKey::url]);
    if (reader.failed()) return std::nullopt;
    // Past the check, kind, bundleID and name are all set, since a missing or unreadable one would
    // have failed the record.
    SyncJob::OfficialSource source{*kind, *bundleID, *name, std::nullopt};
    if (url) source.url = *url;
    return source;
}

// The older form takes its kind as appStore and leaves the url unset, whatever the object says
// about either. toJSON writes the result under "officialSource", so a job read this way takes the
// newer form when it is next written.
std::optional<SyncJob::OfficialSource> readStoreApp(const JSONValue& object) {
    const SourceMembers members(*object.objectValue(), sourceKeys);
    Reader reader;
    const std::string* bundleID = reader.requiredString(members[SourceKey::bundleID]);
    const std::string* name = reader.requiredString(members[SourceKey::name]);
    if (reader.failed()) return std::nullopt;
    return SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::appStore, *bundleID, *name, std::nullopt};
}

}  // namespace

std::string_view SyncJob::rawValue(Kind kind) { return nameOf(kindNames, kind); }
std::string_view SyncJob::rawValue(State state) { return nameOf(stateNames, state); }
std::string_view SyncJob::rawValue(OfficialSource::Kind kind) { return nameOf(sourceNames, kind); }
std::optional<SyncJob::Kind> SyncJob::kindFromRawValue(std::string_view raw) { return valueNamed(kindNames, raw); }
std::optional<SyncJob::State> SyncJob::stateFromRawValue(std::string_view raw) {
    return valueNamed(stateNames, raw);
}
std::optional<SyncJob::OfficialSource::Kind> SyncJob::sourceKindFromRawValue(std::string_view raw) {
    return valueNamed(sourceNames, raw);
}

JSONValue SyncJob::toJSON() const {
    JSONObject object{{"id", id.uuidString()},
                      {"kind", rawValue(kind)},
                      {"title", title},
                      {"detail", detail},
                      {"state", rawValue(state)},
                      {"created", ISOCoders::encodeDate(created)},
                      {"batch", batch.uuidString()}};
    // Unset optionals are left out instead of written as null; fromJSON reads both as absent.
    if (fraction) object.set("fraction", *fraction);
    if (finished) object.set("finished", ISOCoders::encodeDate(*finished));
    if (settingsURL) object.set("settingsURL", *settingsURL);
    if (officialSource) {
        JSONObject source{{"kind", rawValue(officialSource->kind)},
                          {"bundleID", officialSource->bundleID},
                          {"name", officialSource->name}};
        if (officialSource->url) source.set("url", *officialSource->url);
        object.set("officialSource", std::move(source));
    }
    return JSONValue(std::move(object));
}

// Only id, kind, title and batch are required. A record with just those gives a queued job with an
// empty detail, created at `now`, with no fraction, finish time, settings URL or source.
std::optional<SyncJob> SyncJob::fromJSON(const JSONValue& value, Date now) {
    const JSONObject* object = value.objectValue();
    if (!object) return std::nullopt;
    const JobMembers members(*object, jobKeys);
    Reader reader;
    const auto id = reader.uuid(reader.requiredString(members[JobKey::id]));
    const auto kind = reader.raw(kindNames, reader.requiredString(members[JobKey::kind]));
    const std::string* title = reader.requiredString(members[JobKey::title]);
    const std::string* detail = reader.optionalString(members[JobKey::detail]);
    const auto state = reader.raw(stateNames, reader.optionalString(members[JobKey::state]));
    const auto fraction = reader.optionalNumber(members[JobKey::fraction]);
    const auto created = reader.date(reader.optionalString(members[JobKey::created]));
    const auto finished = reader.date(reader.optionalString(members[JobKey::finished]));
    const auto batch = reader.uuid(reader.requiredString(members[JobKey::batch]));
    const std::string* settingsURL = reader.optionalString(members[JobKey::settingsURL]);
    const JSONValue* sourceObject = reader.optionalObject(members[JobKey::officialSource]);
    // The older form, read only when the newer key is absent.
    const JSONValue* storeAppObject = sourceObject ? nullptr : reader.optionalObject(members[JobKey::storeApp]);
    // This check must come before the dereferences below: it is what guarantees that id, kind,
    // title and batch hold values.
    if (reader.failed()) return std::nullopt;

    std::optional<OfficialSource> source;
    if (sourceObject) {
        source = readSource(*sourceObject);
        if (!source) return std::nullopt;
    } else if (storeAppObject) {
        source = readStoreApp(*storeAppObject);
        if (!source) return std::nullopt;
    }

    SyncJob job;
    job.id = *id;
    job.kind = *kind;
    job.title = *title;
    job.detail = detail ? *detail : std::string();
    // The default covers an absent or null state only; an unknown text has already failed the
    // record.
    job.state = state.value_or(State::queued);
    job.fraction = fraction;
    // Likewise `now` stands in for a missing date, not for one that couldn't be decoded.
    job.created = created.value_or(now);
    job.finished = finished;
    job.batch = *batch;
    if (settingsURL) job.settingsURL = *settingsURL;
    job.officialSource = std::move(source);
    return job;
}

// Equal jobs must hash alike, so a field may be mixed in here only if equality compares it too.
std::size_t SyncJobHash::operator()(const SyncJob& job) const noexcept {
    std::size_t seed = 0;
    // The shifts bring the earlier seed into each step, so order counts: swapping title and detail
    // normally changes the hash. The added constant makes even a zero count: with seed 0 and h 0,
    // the seed becomes the constant itself.
    const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const auto mixString = [&](const std::string& s) { mix(std::hash<std::string>{}(s)); };
    for (auto byte : job.id.bytes) mix(byte);
    mix(static_cast<std::size_t>(job.kind));
    mixString(job.title);
    mixString(job.detail);
    mix(static_cast<std::size_t>(job.state));
    // An absent optional mixes a fixed number in its place. A present value that hashes to the
    // same number only causes a collision, which a hash may have.
    mix(job.fraction ? std::hash<double>{}(*job.fraction) : 1);
    mix(std::hash<Date::rep>{}(job.created.time_since_epoch().count()));
    mix(job.finished ? std::hash<Date::rep>{}(job.finished->time_since_epoch().count()) : 1);
    for (auto byte : job.batch.bytes) mix(byte);
    mix(job.settingsURL ? std::hash<std::string>{}(*job.settingsURL) : 1);
    if (job.officialSource) {
        mix(static_cast<std::size_t>(job.officialSource->kind));
        mixString(job.officialSource->bundleID);
        mixString(job.officialSource->name);
        mix(job.officialSource->url ? std::hash<std::string>{}(*job.officialSource->url) : 1);
    } else {
        mix(2);
    }
    return seed;
}

}  // namespace quillmere
