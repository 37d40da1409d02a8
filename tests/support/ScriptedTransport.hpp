/*
 * Hands out a channel on observe and keeps its sending end, through which send and finish drive
 * the subscriber; pushes do nothing and pulls find nothing.
 */
#pragma once

#include "Platform/Channel.hpp"
#include "SyncCore/Transports/SyncTransport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace quillmere::testkit {

// A transport whose change stream the test writes.
class ScriptedTransport final : public SyncTransport {
public:
    void push(const Snapshot&, const std::string&) override {}
    std::optional<Snapshot> pull(const std::string&, std::stop_token) override { return std::nullopt; }
    std::map<std::string, Snapshot> pullAll(std::stop_token) override { return {}; }

    Channel<TransportEvent> observe() override {
        auto [channel, sender] = Channel<TransportEvent>::make();
        // Captures this, so the transport must still exist when the callback runs.
        sender.onTermination([this] { subscriptionEnded = true; });
        std::lock_guard lock(mutex_);
        // Replaces the sender of an earlier subscription: events go to the latest one.
        sender_.emplace(std::move(sender));
        ++subscriptions;
        return std::move(channel);
    }

    void send(TransportEvent event) {
        std::lock_guard lock(mutex_);
        // observe comes first: a failed ASSERT returns from this void function, so an event sent
        // too early fails the test without touching the empty optional.
        ASSERT_TRUE(sender_.has_value());
        sender_->send(std::move(event));
    }
    void finish() {
        std::lock_guard lock(mutex_);
        sender_->finish();
    }

    std::atomic<int> subscriptions = 0;
    std::atomic<bool> subscriptionEnded = false;

private:
    std::mutex mutex_;
    std::optional<Channel<TransportEvent>::Sender> sender_;
};

}  // namespace quillmere::testkit
