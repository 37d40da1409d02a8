// How long a queue of engine operations takes to drain through the FIFO
// operation lock once its holder lets go, against the queue's length. Each
// hand-over should wake one waiter, so the drain grows linearly; beside it a
// ticket lock that wakes every waiter on each hand-over, for comparison.
#include "Platform/FifoLock.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using quillmere::FifoLock;

// The former hand-over: every release wakes every waiter to look at its ticket.
class BroadcastTicketLock {
public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = nextTicket_++;
        served_.wait(guard, [&] { return serving_ == ticket; });
    }
    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        served_.notify_all();
    }
    std::size_t waiterCount() const {
        std::lock_guard guard(mutex_);
        return static_cast<std::size_t>(nextTicket_ - serving_ - 1);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable served_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

template <typename Lock>
void drainQueuedOperations(benchmark::State& state) {
    const auto operations = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        Lock lock;
        std::atomic<std::size_t> done{0};
        std::uint64_t work = 0;
        lock.lock();
        std::vector<std::thread> queued;
        queued.reserve(operations);
        for (std::size_t i = 0; i < operations; ++i) {
            queued.emplace_back([&] {
                lock.lock();
                ++work;  // the operation itself, kept tiny so the hand-over is what is measured
                lock.unlock();
                done.fetch_add(1, std::memory_order_release);
            });
        }
        while (lock.waiterCount() < operations) std::this_thread::yield();

        const auto begin = std::chrono::steady_clock::now();
        lock.unlock();
        while (done.load(std::memory_order_acquire) < operations) std::this_thread::yield();
        const auto end = std::chrono::steady_clock::now();

        for (auto& thread : queued) thread.join();
        benchmark::DoNotOptimize(work);
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.SetComplexityN(state.range(0));
}

void BM_FifoLockDrain(benchmark::State& state) {
    drainQueuedOperations<FifoLock>(state);
}
void BM_BroadcastTicketLockDrain(benchmark::State& state) {
    drainQueuedOperations<BroadcastTicketLock>(state);
}

}  // namespace

BENCHMARK(BM_FifoLockDrain)->RangeMultiplier(2)->Range(64, 512)->Arg(500)->UseManualTime()->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BroadcastTicketLockDrain)
    ->RangeMultiplier(2)
    ->Range(64, 512)
    ->Arg(500)
    ->UseManualTime()
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
