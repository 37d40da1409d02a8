#pragma once

// Ours and its floor measured in one case, turn about, so both meet the same
// machine load: on a shared machine two cases run a minute apart can differ
// by more than the gap being measured. Each iteration runs both once, in an
// order that alternates, and times each by the wall clock and by the process's
// processor time (all threads: the far side of a loopback exchange included;
// time spent waiting, for a disk or for another process's turn, excluded).
// The counters give the median of each and the median of the per-iteration
// ratios, which cancels a load that drifts during the run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::bench {

struct SideBySideTimes {
    double wall = 0;
    double cpu = 0;
};

inline double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Work>
SideBySideTimes timed(Work& work) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processSeconds();
    work();
    const double cpu = processSeconds() - cpuStart;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    return {wall.count(), cpu};
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// `scale` turns seconds into the unit named by the counters' suffix;
// `prepare` runs, untimed, before each iteration.
template <typename Ours, typename Floor, typename Prepare>
void sideBySide(benchmark::State& state, Ours ours, Floor floor, Prepare prepare, double scale, const char* unit) {
    std::vector<double> oursWall, floorWall, oursCPU, floorCPU, wallRatios, cpuRatios;
    bool oursFirst = true;
    for (auto _ : state) {
        prepare();
        SideBySideTimes a;
        SideBySideTimes b;
        if (oursFirst) {
            a = timed(ours);
            b = timed(floor);
        } else {
            b = timed(floor);
            a = timed(ours);
        }
        oursFirst = !oursFirst;
        oursWall.push_back(a.wall);
        floorWall.push_back(b.wall);
        oursCPU.push_back(a.cpu);
        floorCPU.push_back(b.cpu);
        if (b.wall > 0) wallRatios.push_back(a.wall / b.wall);
        if (b.cpu > 0) cpuRatios.push_back(a.cpu / b.cpu);
    }
    const std::string suffix = std::string("_") + unit;
    state.counters["ours_wall" + suffix] = median(oursWall) * scale;
    state.counters["floor_wall" + suffix] = median(floorWall) * scale;
    state.counters["ratio_wall"] = median(wallRatios);
    state.counters["ours_cpu" + suffix] = median(oursCPU) * scale;
    state.counters["floor_cpu" + suffix] = median(floorCPU) * scale;
    state.counters["ratio_cpu"] = median(cpuRatios);
}

template <typename Ours, typename Floor>
void sideBySide(benchmark::State& state, Ours ours, Floor floor, double scale, const char* unit) {
    sideBySide(state, std::move(ours), std::move(floor), [] {}, scale, unit);
}

}  // namespace quillmere::bench
