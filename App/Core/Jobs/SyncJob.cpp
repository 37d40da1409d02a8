/*
 * Converts jobs to and from JSON and hashes them. Reading has two entries, fromJSON for a parsed
 * value and decodeList for raw bytes; both lay the fields out in the slots described by jobShape
 * and pass them to readJob, so one set of rules decides what a valid record is. The name tables at
 * the top serve both directions: toJSON writes the names that readJob looks up. The reader also
 * accepts an older record form that toJSON does not write.
 */
#include "App/Core/Jobs/SyncJob.hpp"

#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Records/RecordList.hpp"

#include <array>
#include <functional>
#include <utility>

namespace quillmere {

namespace {

// These names are the stored form, so changing one makes records already written with it
// unreadable. A new enumerator needs a row here and a larger array size.
constexpr std::array<std::pair<SyncJob::Kind, std::string_view>, 4> kindNames{{
    {SyncJob::Kind::app, "app"},
    {SyncJob::Kind::tools, "tools"},
    {SyncJob::Kind::settings, "settings"},
    {SyncJob::Kind::homebrew, "homebrew"},
}};

// A stored state outside this table fails its record, while a record with no state at all is read
// as queued.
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

// A value without a row gets the name of the first row, so a kind missing from kindNames would be
// written as "app" and read back as that.
template <class Table, class Value>
std::string_view nameOf(const Table& table, Value value) {
    for (const auto& [v, name] : table) {
        if (v == value) return name;
    }
    return table.front().second;
}

// The match is exact, including case: "App" finds nothing where "app" does. The empty result lets
// the caller tell an unknown name from a real value.
template <class Table>
auto valueNamed(const Table& table, std::string_view raw) -> std::optional<typename Table::value_type::first_type> {
    for (const auto& [v, name] : table) {
        if (name == raw) return v;
    }
    return std::nullopt;
}

// Reading one record: every present key must have its type, required keys
// must be there. The fields come from a JSON document or straight from the
// file's bytes (see RecordFields); these rules are the same for both.
// `failed` says that the record failed.
class Reader {
public:
    using Type = RecordField::Type;

    bool failed() const { return failed_; }

    // Texts are handed on as pointers into the fields, which outlive the
    // reading: nothing when absent.
    const std::string_view* requiredString(const RecordField& field) {
        // Absent and null fail here as well, since neither has the string type.
        if (field.type != Type::string) {
            failed_ = true;
            return nullptr;
        }
        return &field.text;
    }

    // Absent (or null, which the platform's decoder reads as absent) gives
    // nothing without failing; any other type fails.
    const std::string_view* optionalString(const RecordField& field) {
        if (field.type == Type::absent || field.type == Type::null) return nullptr;
        // Past the absent and null cases the required rule applies, so a number in an optional
        // text field fails the record.
        return requiredString(field);
    }

    std::optional<double> optionalNumber(const RecordField& field) {
        if (field.type == Type::absent || field.type == Type::null) return std::nullopt;
        if (field.type != Type::number) {
            failed_ = true;
            return std::nullopt;
        }
        return field.number;
    }

    // True only for a nested record that can be read on. A wrong type also gives false, but marks
    // the record as failed, so callers must check failed() before treating false as absent.
    bool optionalRecord(const RecordField& field) {
        if (field.type == Type::absent || field.type == Type::null) return false;
        if (field.type != Type::record) failed_ = true;
        return field.type == Type::record;
    }

    void uuid(const std::string_view* text, UUID& into) {
        // No text means the field was absent or has already been marked as failed, so there is
        // nothing to add.
        if (!text) return;
        if (auto id = UUID::parse(*text)) {
            into = *id;
        } else {
            failed_ = true;
        }
    }

    // Sets `into` when there is a text (left as it is otherwise).
    template <class Target>
    void date(const std::string_view* text, Target& into) {
        if (!text) return;
        if (const auto date = ISOCoders::decodeDate(*text)) {
            into = *date;
        } else {
            failed_ = true;
        }
    }

    // An empty result has two meanings: with failed() unset the optional text was absent,
    // otherwise the text was missing where required, of the wrong type or not in the table. After
    // a required text and a passed check, the value is there.
    template <class Table>
    auto raw(const Table& table, const std::string_view* text)
        -> std::optional<typename Table::value_type::first_type> {
        if (!text) return std::nullopt;
        auto value = valueNamed(table, *text);
        if (!value) failed_ = true;
        return value;
    }

private:
    // Set by the reads and not cleared again, so a Reader serves one record, and a single check
    // after all reads covers every one of them.
    bool failed_ = false;
};

// Enumerators and key names are listed in the same order, because an enumerator's number is used
// as the position of its key. A new key goes into both lists at the same place, and the count goes
// up with it.
enum class JobKey { batch, created, detail, finished, fraction, id, kind, officialSource, settingsURL, state, storeApp, title };
constexpr auto jobKeys = RecordList::Members<JobKey, 12>::keys({"batch", "created", "detail", "finished", "fraction",
                                                                 "id", "kind", "officialSource", "settingsURL",
                                                                 "state", "storeApp", "title"});

enum class SourceKey { bundleID, kind, name, url };
constexpr auto sourceKeys = RecordList::Members<SourceKey, 4>::keys({"bundleID", "kind", "name", "url"});
constexpr auto sourcePatterns = RecordKeyPattern::of(sourceKeys);
// Nothing nests inside a source, so its slots are just its own four keys.
constexpr RecordShape sourceShape{sourceKeys, sourcePatterns, {}, sourceKeys.size()};

// A job's fields, then those of its official source, then those of a legacy
// "storeApp" record.
constexpr std::size_t officialSourceSlot = jobKeys.size();
// With 12 job keys and 4 source keys, the job uses slots 0 to 11, officialSource 12 to 15 and
// storeApp 16 to 19, which makes 20 in all.
constexpr std::size_t storeAppSlot = officialSourceSlot + sourceKeys.size();
// Both nested records share one shape and differ only in the slot where their fields start, so
// both can be read with the same SourceKey values.
constexpr std::array<RecordShape::Nested, 2> jobNested{{
    {static_cast<std::size_t>(JobKey::officialSource), &sourceShape, officialSourceSlot},
    {static_cast<std::size_t>(JobKey::storeApp), &sourceShape, storeAppSlot},
}};
constexpr auto jobPatterns = RecordKeyPattern::of(jobKeys);
constexpr RecordShape jobShape{jobKeys, jobPatterns, jobNested, storeAppSlot + sourceKeys.size()};
// Stops the build when added keys need more slots than a record may have.
static_assert(jobShape.slots <= maximumRecordSlots);

std::optional<SyncJob::OfficialSource> readSource(RecordFields fields) {
    Reader reader;
    const auto kind = reader.raw(sourceNames, reader.requiredString(fields[SourceKey::kind]));
    const auto* bundleID = reader.requiredString(fields[SourceKey::bundleID]);
    const auto* name = reader.requiredString(fields[SourceKey::name]);
    const auto* url = reader.optionalString(fields[SourceKey::url]);
    if (reader.failed()) return std::nullopt;
    // The check above guarantees that kind, bundleID and name are present, so they can be
    // dereferenced. The texts are copied because the views point into the fields.
    SyncJob::OfficialSource source{*kind, std::string(*bundleID), std::string(*name), std::nullopt};
    if (url) source.url = std::string(*url);
    return source;
}

// The older form implies the App Store: a "kind" or "url" in the record is not looked at, and the
// source is given the appStore kind without a URL.
std::optional<SyncJob::OfficialSource> readStoreApp(RecordFields fields) {
    Reader reader;
    const auto* bundleID = reader.requiredString(fields[SourceKey::bundleID]);
    const auto* name = reader.requiredString(fields[SourceKey::name]);
    if (reader.failed()) return std::nullopt;
    return SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::appStore, std::string(*bundleID),
                                   std::string(*name), std::nullopt};
}

// The one place that says how a job is read from its fields: into `job`,
// whose every field it sets, or false when the record is unreadable.
bool readJob(RecordFields fields, Date now, SyncJob& job) {
    // All fields are read before the one check below, and some go straight into the job. When this
    // returns false the job may be half filled, and the caller has to discard it.
    Reader reader;
    reader.uuid(reader.requiredString(fields[JobKey::id]), job.id);
    const auto kind = reader.raw(kindNames, reader.requiredString(fields[JobKey::kind]));
    const auto* title = reader.requiredString(fields[JobKey::title]);
    const auto* detail = reader.optionalString(fields[JobKey::detail]);
    const auto state = reader.raw(stateNames, reader.optionalString(fields[JobKey::state]));
    const auto fraction = reader.optionalNumber(fields[JobKey::fraction]);
    // The fallback has to come first, because date leaves its target untouched when the text is
    // absent.
    job.created = now;
    reader.date(reader.optionalString(fields[JobKey::created]), job.created);
    // Cleared first for the same reason: an absent date would otherwise leave an old value in a
    // job object that is used again.
    job.finished.reset();
    reader.date(reader.optionalString(fields[JobKey::finished]), job.finished);
    reader.uuid(reader.requiredString(fields[JobKey::batch]), job.batch);
    const auto* settingsURL = reader.optionalString(fields[JobKey::settingsURL]);
    const bool hasSource = reader.optionalRecord(fields[JobKey::officialSource]);
    // The older form, read only when the newer key is absent.
    const bool hasStoreApp = !hasSource && reader.optionalRecord(fields[JobKey::storeApp]);
    if (reader.failed()) return false;

    if (hasSource) {
        job.officialSource = readSource(fields.nested(officialSourceSlot));
        // A source that is present but unreadable fails the whole job instead of being left out.
        if (!job.officialSource) return false;
    } else if (hasStoreApp) {
        job.officialSource = readStoreApp(fields.nested(storeAppSlot));
        if (!job.officialSource) return false;
    } else {
        job.officialSource.reset();
    }
    job.kind = *kind;
    job.title = *title;
    job.detail = detail ? *detail : std::string_view();
    // Only an absent state gets here empty, as an unknown one has failed above. JobCenter::load
    // then treats the queued job as interrupted.
    job.state = state.value_or(SyncJob::State::queued);
    job.fraction = fraction;
    if (settingsURL) {
        job.settingsURL = std::string(*settingsURL);
    } else {
        job.settingsURL.reset();
    }
    return true;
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
    // Optional values are left out rather than written as null; the reader takes a missing key as
    // no value, so they come back empty.
    if (fraction) object.set("fraction", *fraction);
    if (finished) object.set("finished", ISOCoders::encodeDate(*finished));
    if (settingsURL) object.set("settingsURL", *settingsURL);
    if (officialSource) {
        JSONObject source{{"kind", rawValue(officialSource->kind)},
                          {"bundleID", officialSource->bundleID},
                          {"name", officialSource->name}};
        if (officialSource->url) source.set("url", *officialSource->url);
        // Comes after the URL is set, because the source object is moved away here.
        object.set("officialSource", std::move(source));
    }
    return JSONValue(std::move(object));
}

std::optional<SyncJob> SyncJob::fromJSON(const JSONValue& value, Date now) {
    const JSONObject* object = value.objectValue();
    if (!object) return std::nullopt;
    RecordSlots slots;
    RecordList::fillFields(*object, jobShape, slots);
    SyncJob job;
    // The fields refer to the local slots, so readJob has to copy what it keeps into the job
    // before this function returns.
    if (!readJob(RecordFields(slots), now, job)) return std::nullopt;
    return job;
}

std::optional<std::vector<SyncJob>> SyncJob::decodeList(std::string_view bytes, Date now, RecordList::Path path) {
    // Passes readJob the same instant for every record, so jobs without a creation date in one
    // list all get the same one.
    return RecordList::decodeRecords<SyncJob>(
        bytes, jobShape, [now](RecordFields fields, SyncJob& job) { return readJob(fields, now, job); }, path);
}

// Each step folds a value into the running seed, so the order of the fields matters. Equal jobs
// must hash equally: a field that equality ignores must not be mixed in here.
std::size_t SyncJobHash::operator()(const SyncJob& job) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const auto mixString = [&](const std::string& s) { mix(std::hash<std::string>{}(s)); };
    for (auto byte : job.id.bytes) mix(byte);
    mix(static_cast<std::size_t>(job.kind));
    mixString(job.title);
    mixString(job.detail);
    mix(static_cast<std::size_t>(job.state));
    // An absent optional mixes in a fixed number instead of being skipped; a present value that
    // happens to hash to the same number merely collides.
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
