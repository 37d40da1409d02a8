/*
 * Holds the job list in memory and mirrors it as one JSON array to a file in the support folder.
 * Changes to a single job go through update, which finds the job by its identifier, edits it
 * inside the list and, unless told otherwise, has save rewrite the whole file. The batch queries
 * share currentBatch: they filter the list by it and work out the fraction and the summary text
 * anew at each call.
 */
#include "App/Core/Jobs/JobCenter.hpp"

#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Records/RecordList.hpp"
#include "Platform/PersistentFiles.hpp"

#include <algorithm>
#include <utility>

namespace quillmere {

JobCenter::JobCenter(std::optional<std::filesystem::path> supportDirectory, std::function<Date()> now,
                     const Logger* logger)
    : now_(now ? std::move(now) : [] { return SystemClock().now(); }) {
    if (supportDirectory) file_ = *supportDirectory / fileName;
    // Comes last because load needs both file_ and now_.
    load(logger);
}

void JobCenter::load(const Logger* logger) {
    if (!file_) return;
    const Date now = now_();
    auto loaded = RecordList::load(*file_, now, logger, "job list",
                                   [now](std::string_view bytes) { return SyncJob::decodeList(bytes, now); });
    // A waiting job is not active and keeps its state. The change stays in memory until the next
    // save; a file loaded again before that gets the same treatment.
    for (auto& job : loaded) {
        if (job.isActive()) {
            job.state = SyncJob::State::failed;
            job.detail = std::string(interruptedDetail);
        }
    }
    jobs.set(std::move(loaded));
}

void JobCenter::save() {
    if (!file_) return;
    // New batches go in at the front, so cutting the tail drops the oldest jobs: with 310 in the
    // list, the last 10 go.
    if (jobs().size() > maximumJobs) {
        jobs.mutate([](std::vector<SyncJob>& list) { list.resize(maximumJobs); });
    }
    std::string bytes;
    try {
        JSONValue::Array array;
        array.reserve(jobs().size());
        for (const auto& job : jobs()) array.push_back(job.toJSON());
        bytes = ISOCoders::encode(JSONValue(std::move(array)));
        // The bytes are complete before the file is touched, so a failed encoding leaves the
        // stored list as it was.
        PersistentFiles::writeAtomically(bytes, *file_);
    } catch (...) {
        // Kept in memory; the next save writes the whole list again.
    }
}

template <class Change>
void JobCenter::update(const UUID& id, bool persist, Change&& change) {
    const auto& list = jobs();
    const auto found = std::find_if(list.begin(), list.end(), [&](const SyncJob& job) { return job.id == id; });
    // An identifier can outlive its job, which clearFinished or the trimming in save may have
    // removed; the change is then dropped without a save.
    if (found == list.end()) return;
    const auto index = static_cast<std::size_t>(found - list.begin());
    jobs.mutate([&](std::vector<SyncJob>& all) { change(all[index]); });
    if (persist) save();
}

std::vector<UUID> JobCenter::enqueue(SyncJob::Kind kind, const std::vector<std::string>& titles) {
    const UUID batch = UUID::random();
    // Set even when there are no titles; batchJobs is then empty and the summary reads "Nothing
    // running".
    currentBatch.set(batch);
    const Date now = now_();
    std::vector<SyncJob> fresh;
    std::vector<UUID> ids;
    fresh.reserve(titles.size());
    ids.reserve(titles.size());
    for (const auto& title : titles) {
        SyncJob job;
        job.id = UUID::random();
        job.kind = kind;
        job.title = title;
        job.state = SyncJob::State::queued;
        job.created = now;
        job.batch = batch;
        ids.push_back(job.id);
        fresh.push_back(std::move(job));
    }
    // Inserted as one block to keep the title order: A and B put before an existing C give A, B,
    // C.
    jobs.mutate([&](std::vector<SyncJob>& list) { list.insert(list.begin(), fresh.begin(), fresh.end()); });
    save();
    return ids;
}

void JobCenter::start(const UUID& id, std::string detail) {
    update(id, true, [&](SyncJob& job) {
        job.state = SyncJob::State::running;
        job.detail = std::move(detail);
        job.fraction.reset();
    });
}

// Leaves the file alone: after a restart, load would mark a running job failed and replace its
// detail anyway.
void JobCenter::progress(const UUID& id, std::optional<double> fraction, std::string detail) {
    update(id, false, [&](SyncJob& job) {
        job.fraction = fraction;
        job.detail = std::move(detail);
    });
}

void JobCenter::wait(const UUID& id, std::string detail, SyncJob::OfficialSource officialSource) {
    update(id, true, [&](SyncJob& job) {
        job.state = SyncJob::State::waiting;
        job.detail = std::move(detail);
        job.officialSource = std::move(officialSource);
        job.fraction.reset();
    });
}

void JobCenter::finish(const UUID& id, SyncJob::State state, std::string detail,
                       std::optional<std::string> settingsURL) {
    const Date now = now_();
    update(id, true, [&](SyncJob& job) {
        // A call without a settings URL clears one stored earlier.
        job.settingsURL = std::move(settingsURL);
        job.state = state;
        job.detail = std::move(detail);
        if (state == SyncJob::State::done) job.fraction = 1.0;
        job.finished = now;
    });
}

void JobCenter::clearFinished() {
    // Waiting jobs go too, as they are not active. currentBatch stays, so the batch figures then
    // cover what is left: 2 ended jobs of 4 give 0.5 before and 0 after, while no running job has
    // a fraction.
    jobs.mutate([](std::vector<SyncJob>& list) { std::erase_if(list, [](const SyncJob& job) { return !job.isActive(); }); });
    save();
}

std::vector<SyncJob> JobCenter::waitingJobs() const {
    std::vector<SyncJob> result;
    for (const auto& job : jobs()) {
        if (job.state == SyncJob::State::waiting) result.push_back(job);
    }
    return result;
}

std::vector<SyncJob> JobCenter::batchJobs() const {
    std::vector<SyncJob> result;
    if (!currentBatch()) return result;
    for (const auto& job : jobs()) {
        if (job.batch == *currentBatch()) result.push_back(job);
    }
    return result;
}

bool JobCenter::isRunning() const {
    return std::any_of(jobs().begin(), jobs().end(), [](const SyncJob& job) { return job.isActive(); });
}

double JobCenter::batchFraction() const {
    const auto batch = batchJobs();
    if (batch.empty()) return 0;
    // Waiting, attention and failed jobs count as finished here. With 4 jobs, one ended and the
    // first running one at 0.5, the result is (1 + 0.5) / 4 = 0.375.
    const auto finished = std::count_if(batch.begin(), batch.end(), [](const SyncJob& job) { return !job.isActive(); });
    double partial = 0;
    const auto running = std::find_if(batch.begin(), batch.end(),
                                      [](const SyncJob& job) { return job.state == SyncJob::State::running; });
    if (running != batch.end() && running->fraction) partial = *running->fraction;
    return std::min(1.0, (static_cast<double>(finished) + partial) / static_cast<double>(batch.size()));
}

std::string JobCenter::batchSummary() const {
    const auto batch = batchJobs();
    if (batch.empty()) return "Nothing running";
    std::size_t finished = 0, waiting = 0, problems = 0;
    for (const auto& job : batch) {
        if (!job.isActive()) ++finished;
        if (job.state == SyncJob::State::waiting) ++waiting;
        if (job.state == SyncJob::State::attention || job.state == SyncJob::State::failed) ++problems;
    }
    const auto n = [](std::size_t value) { return std::to_string(value); };
    if (finished < batch.size()) return n(finished) + " of " + n(batch.size()) + " done";
    if (waiting > 0) {
        // Waiting and problem jobs are separate parts of finished, so the unsigned subtraction
        // can't wrap: one done, one waiting and one failed give 3 - 1 - 1 = 1 done.
        std::string text = n(finished - waiting - problems) + " done, " + n(waiting) + " waiting for you";
        if (problems > 0) text += ", " + n(problems) + " need attention";
        return text;
    }
    if (problems > 0) return n(batch.size() - problems) + " of " + n(batch.size()) + " done, " + n(problems) + " need attention";
    return "All " + n(batch.size()) + " done";
}

}  // namespace quillmere
