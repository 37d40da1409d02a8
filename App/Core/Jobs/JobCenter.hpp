#pragma once

#include "App/Core/Fields/Observable.hpp"
#include "App/Core/Jobs/SyncJob.hpp"
#include "Platform/Clock.hpp"
#include "Platform/UUID.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class Logger;

// The list of jobs the user sees, grouped into batches (the jobs of one
// request), kept in progress.json in the support folder. Main thread only.
class JobCenter : public ObservableObject {
public:
    static constexpr std::size_t maximumJobs = 300;
    static constexpr std::string_view fileName = "progress.json";
    static constexpr std::string_view interruptedDetail = "Interrupted (Quillmere quit before it finished)";

    // Without a support folder the jobs live in memory only. Loads
    // progress.json: jobs still queued or running there failed when the app
    // quit. A damaged file is moved aside (see SetAside, logged as an error
    // when a logger is given) and the list starts empty. `now` dates new and
    // finished jobs (system time when not given).
    explicit JobCenter(std::optional<std::filesystem::path> supportDirectory,
                       std::function<Date()> now = {}, const Logger* logger = nullptr);

    // Newest batch first; within a batch, in the order of the titles.
    Field<std::vector<SyncJob>> jobs{*this, "jobs"};
    // The batch of the latest enqueue; absent after launch until then.
    Field<std::optional<UUID>> currentBatch{*this, "currentBatch"};

    const std::optional<std::filesystem::path>& fileURL() const { return file_; }

    // Starts a new batch (also for no titles) with one queued job per title in
    // front of the list; saves; returns the new identifiers in title order.
    std::vector<UUID> enqueue(SyncJob::Kind kind, const std::vector<std::string>& titles);
    // running, detail, no fraction; saves.
    void start(const UUID& id, std::string detail);
    // fraction and detail replaced; not saved until the next saving change.
    void progress(const UUID& id, std::optional<double> fraction, std::string detail);
    // waiting for the user, with where to get the app; no fraction; saves.
    void wait(const UUID& id, std::string detail, SyncJob::OfficialSource officialSource);
    // done, attention or failed; done sets the fraction to 1; dates it; saves.
    void finish(const UUID& id, SyncJob::State state, std::string detail,
                std::optional<std::string> settingsURL = std::nullopt);
    // Keeps only the active jobs (queued, running); saves.
    void clearFinished();

    std::vector<SyncJob> waitingJobs() const;
    std::vector<SyncJob> batchJobs() const;
    // Any job of the whole list is active.
    bool isRunning() const;
    // (finished + the first running job's fraction) / batch size, at most 1.
    double batchFraction() const;
    // "Nothing running", "1 of 3 done", "1 done, 1 waiting for you, 1 need
    // attention", "2 of 3 done, 1 need attention", "All 3 done".
    std::string batchSummary() const;

private:
    template <class Change>
    void update(const UUID& id, bool persist, Change&& change);
    void load(const Logger* logger);
    void save();

    std::optional<std::filesystem::path> file_;
    std::function<Date()> now_;
};

}  // namespace quillmere
