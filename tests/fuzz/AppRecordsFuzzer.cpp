// Feeds arbitrary bytes to the readers of activity.json and progress.json.
// Whatever they accept must be written in a form they read back as the same
// records: a line or job the app rewrites must never make its own file unreadable.
#include "App/Core/Activity/ActivityStore.hpp"
#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Jobs/SyncJob.hpp"
#include "Platform/Error.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quillmere;

// Dates in the files have whole seconds: compare what a reread can keep.
SyncJob wholeSeconds(SyncJob job) {
    job.created = std::chrono::floor<std::chrono::seconds>(job.created);
    if (job.finished) job.finished = std::chrono::floor<std::chrono::seconds>(*job.finished);
    return job;
}

void checkActivity(std::string_view bytes) {
    const auto entries = ActivityStore::decode(bytes);
    if (!entries) return;
    std::vector<ActivityEntry> first(entries->begin(),
                                     entries->begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(entries->size(), ActivityStore::maximumEntries)));
    const auto reread = ActivityStore::decode(ActivityStore::encode(*entries));
    if (!reread || *reread != first) std::abort();
}

void checkJobs(const JSONValue& value) {
    const auto* array = value.arrayValue();
    if (!array) return;
    const Date now{std::chrono::seconds{1'797'311'066}};
    for (const auto& element : *array) {
        const auto job = SyncJob::fromJSON(element, now);
        if (!job) continue;
        if (job->fraction && !std::isfinite(*job->fraction)) std::abort();  // JSON has no such numbers
        const auto reread = SyncJob::fromJSON(ISOCoders::decode(ISOCoders::encode(job->toJSON())), now);
        if (!reread || *reread != wholeSeconds(*job)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkActivity(bytes);
    JSONValue value;
    try {
        value = ISOCoders::decode(bytes);
    } catch (const Error&) {
        return 0;
    }
    checkJobs(value);
    return 0;
}
