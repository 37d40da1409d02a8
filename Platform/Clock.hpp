#pragma once

#include <chrono>
#include <mutex>

namespace quillmere {

// Wall time at millisecond precision: what every document and state file stores.
using Date = std::chrono::sys_time<std::chrono::milliseconds>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

class SystemClock final : public Clock {
public:
    Date now() const override;
};

// A clock that moves only when a test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{std::chrono::milliseconds{1'767'225'600'000}});  // 2026-01-01T00:00:00Z
    Date now() const override;
    void set(Date date);
    void advance(std::chrono::milliseconds by);

private:
    mutable std::mutex mutex_;
    Date now_;
};

}  // namespace quillmere
