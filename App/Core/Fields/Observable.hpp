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

// Several observations that end together (on release or `cancel`), the
// latest first.
class Subscriptions {
public:
    Subscriptions() = default;
    ~Subscriptions() { cancel(); }
    Subscriptions(Subscriptions&&) noexcept = default;
    Subscriptions& operator=(Subscriptions&& other) noexcept {
        if (this != &other) {
            cancel();
            list_ = std::exchange(other.list_, {});
        }
        return *this;
    }
    Subscriptions(const Subscriptions&) = delete;
    Subscriptions& operator=(const Subscriptions&) = delete;

    Subscriptions& operator+=(Subscription subscription) {
        list_.push_back(std::move(subscription));
        return *this;
    }
    void cancel() {
        auto list = std::exchange(list_, {});
        while (!list.empty()) list.pop_back();
    }

private:
    std::vector<Subscription> list_;
};

class FieldBase;

// An object whose fields tell observers when they change. Main thread only.
// Views observe the fields they show (`Field::observe`); observing the whole
// object tells the name of each field that changed, for code that wants every
// change. Observers of a field and of the object are told in the order they
// subscribed; an observer may subscribe or unsubscribe others (itself
// included) while being told. Observers must not throw.
class ObservableObject {
public:
    using Observer = std::function<void(std::string_view field)>;

    ObservableObject() : observers_(std::make_shared<List>()) {}
    virtual ~ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;

    // Observes every field.
    Subscription observe(Observer observer) { return add(std::move(observer), nullptr); }

private:
    friend class FieldBase;

    struct Entry {
        Observer observer;
        const FieldBase* only;  // null: every field
        bool active;
    };
    struct List {
        std::vector<std::shared_ptr<Entry>> entries;
    };

    Subscription add(Observer observer, const FieldBase* only) {
        auto entry = std::make_shared<Entry>(Entry{std::move(observer), only, true});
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

    // Tells the observers of `field` and of the whole object that it changed.
    void notify(const FieldBase& field, std::string_view name) const {
        auto snapshot = observers_->entries;  // observers may change the list
        for (const auto& entry : snapshot) {
            if (entry->active && (entry->only == nullptr || entry->only == &field)) entry->observer(name);
        }
    }

    std::shared_ptr<List> observers_;
};

// What every field shares whatever its type: its owner, its name and its
// observers.
class FieldBase {
public:
    FieldBase(const FieldBase&) = delete;
    FieldBase& operator=(const FieldBase&) = delete;

    std::string_view name() const { return name_; }

    // Calls `onChange` after each change of this field (never for an
    // assignment of the value it already holds), until the subscription ends.
    Subscription observe(std::function<void()> onChange) const {
        return owner_.add([onChange = std::move(onChange)](std::string_view) { onChange(); }, this);
    }

protected:
    FieldBase(ObservableObject& owner, std::string_view name) : owner_(owner), name_(name) {}
    ~FieldBase() = default;
    void changed() const { owner_.notify(*this, name_); }

private:
    ObservableObject& owner_;
    std::string_view name_;
};

// One observed field. Assigning a value equal to the stored one stores
// nothing and tells no one; changing the value in place always tells.
template <class T>
class Field : public FieldBase {
public:
    Field(ObservableObject& owner, std::string_view name, T initial = T{})
        : FieldBase(owner, name), value_(std::move(initial)) {}

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    // Returns whether the value changed.
    bool set(T value) {
        if (value_ == value) return false;
        value_ = std::move(value);
        changed();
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
        changed();
    }

private:
    T value_;
};

}  // namespace quillmere
