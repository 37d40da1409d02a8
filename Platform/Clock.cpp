/*
 * Gives the time in whole milliseconds, either from the system clock or from a stored value whose
 * mutex lets threads read it while another moves it.
 */
#include "Platform/Clock.hpp"

namespace quillmere {

Date SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

ManualClock::ManualClock(Date start) : now_(start) {}

Date ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(Date date) {
    std::lock_guard lock(mutex_);
    now_ = date;
}

void ManualClock::advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
}

}  // namespace quillmere
