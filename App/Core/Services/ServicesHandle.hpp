#pragma once

#include <memory>
#include <stdexcept>

namespace quillmere {

// How the model and its parts reach the services: weakly. The services' owner
// (the app's assembly, a test) keeps them for the model's life and shuts them
// down before letting go, so the model never holds the last reference; work
// sent to a pool holds them only for the call it makes, never in the task
// left behind on the pool's thread.
template <class Services>
class ServicesHandle {
public:
    ServicesHandle() = default;
    explicit ServicesHandle(const std::shared_ptr<Services>& services) : weak_(services) {}

    // The services while their owner keeps them; a use after it let them go
    // is a fault of the owner's order and throws std::logic_error.
    std::shared_ptr<Services> lock() const {
        std::shared_ptr<Services> strong = weak_.lock();
        if (!strong) throw std::logic_error("the services were let go before the work that needs them");
        return strong;
    }
    std::shared_ptr<Services> operator->() const { return lock(); }
    // Whether there are services to reach (none were given, or their owner let them go).
    explicit operator bool() const { return !weak_.expired(); }
    // Valid while the owner keeps the services, as above.
    Services& operator*() const { return *lock(); }

private:
    std::weak_ptr<Services> weak_;
};

}  // namespace quillmere
