#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

// Ends an observation when released (or on `cancel`).
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    void cancel() {
        if (auto c = std::exchange(cancel_, {})) c();
    }

private:
    std::function<void()> cancel_;
};

// An object whose fields tell observers when they change. Main thread only.
// Observers learn the name of the field that changed and read the new value
// from the object; an observer may subscribe or unsubscribe others (itself
// included) while being told. Observers must not throw.
class ObservableObject {
public:
    using Observer = std::function<void(std::string_view field)>;

    ObservableObject() : observers_(std::make_shared<List>()) {}
    virtual ~ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;

    Subscription observe(Observer observer) {
        auto entry = std::make_shared<Entry>(Entry{std::move(observer), true});
        observers_->entries.push_back(entry);
        std::weak_ptr<List> list = observers_;
        return Subscription([list, weak = std::weak_ptr<Entry>(entry)] {
            auto l = list.lock();
            auto e = weak.lock();
            if (!l || !e) return;
            e->active = false;
            std::erase(l->entries, e);
        });
    }

    // Tells every observer that `field` changed.
    void notify(std::string_view field) const {
        auto snapshot = observers_->entries;  // observers may change the list
        for (const auto& entry : snapshot) {
            if (entry->active) entry->observer(field);
        }
    }

private:
    struct Entry {
        Observer observer;
        bool active;
    };
    struct List {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<List> observers_;
};

// One observed field. Assigning a value equal to the stored one stores
// nothing and tells no one; changing the value in place always tells.
template <class T>
class Field {
public:
    Field(ObservableObject& owner, std::string_view name, T initial = T{})
        : owner_(owner), name_(name), value_(std::move(initial)) {}
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    std::string_view name() const { return name_; }

    // Returns whether the value changed.
    bool set(T value) {
        if (value_ == value) return false;
        value_ = std::move(value);
        owner_.notify(name_);
        return true;
    }
    Field& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // In-place change of a list, set or map: observers are told whatever the
    // change did.
    template <class Change>
    void mutate(Change&& change) {
        std::forward<Change>(change)(value_);
        owner_.notify(name_);
    }

private:
    ObservableObject& owner_;
    std::string_view name_;
    T value_;
};

}  // namespace quillmere
