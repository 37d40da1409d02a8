/*
 * Exercises a channel made as a pair of ends, one consumer and a sender. Sent values are queued
 * and come out in order, and the consumer sees the end as nullopt once the queue is drained and
 * the sender has finished or gone. In the other direction, dropping the consumer ends the sender,
 * which learns of it from a refused send or from its termination handler.
 */
#include "Platform/Channel.hpp"

#include "tests/support/BoundedWaits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quillmere {
namespace {

using testkit::nextWithin;
using testkit::tryNext;

TEST(ChannelTest, DeliversEverySentValueInOrderThenEndsWhenFinished) {
    auto [channel, sender] = Channel<std::string>::make();
    int terminations = 0;
    sender.onTermination([&] { ++terminations; });
    EXPECT_TRUE(sender.send("a"));
    EXPECT_TRUE(sender.send("b"));
    sender.finish();
    // The handler has run inside finish, while both values are still unread: termination closes
    // the sending side, not the reading of what is queued.
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(sender.isTerminated());
    EXPECT_FALSE(sender.send("late")) << "nothing is accepted after finish";
    sender.finish();
    EXPECT_EQ(terminations, 1) << "termination is told once";

    EXPECT_EQ(channel.next(), "a");
    EXPECT_EQ(channel.next(), "b");
    EXPECT_EQ(channel.next(), std::nullopt);
    EXPECT_EQ(channel.next(), std::nullopt);
}

TEST(ChannelTest, DroppingTheConsumerTellsTheProducerOnTheDroppingThread) {
    auto made = Channel<int>::make();
    auto sender = made.second;
    std::thread::id handlerThread;
    int terminations = 0;
    sender.onTermination([&] {
        handlerThread = std::this_thread::get_id();
        ++terminations;
    });
    EXPECT_TRUE(sender.send(1));
    {
        // Moving the consumer into this scope makes its destructor run at the closing brace, on
        // this thread.
        Channel<int> consumer = std::move(made.first);
    }
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_TRUE(sender.isTerminated());
    EXPECT_FALSE(sender.send(2)) << "a producer learns from send that nobody listens";

    bool ranAtOnce = false;
    sender.onTermination([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce) << "a handler added after the end runs at once";
}

TEST(ChannelTest, WaitsForValuesFromAnotherThreadAndEndsWhenTheLastSenderGoes) {
    auto [channel, sender] = Channel<int>::make();
    // The sender is moved, not copied: a copy left in the test would keep the stream open, and the
    // loop below would not see its end.
    std::thread producer([sender = std::move(sender)] {
        for (int i = 0; i < 100; ++i) sender.send(i);
        // The sender goes out of scope here without finish().
    });
    std::vector<int> received;
    while (auto value = nextWithin(channel)) {
        received.push_back(*value);
    }
    producer.join();
    ASSERT_EQ(received.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(received[static_cast<std::size_t>(i)], i);
}

TEST(ChannelTest, AStopRequestEndsOneWaitButNotTheStream) {
    auto [channel, sender] = Channel<int>::make();
    EXPECT_EQ(tryNext(channel), std::nullopt);
    std::stop_source stop;
    std::atomic<bool> returned = false;
    std::optional<int> got;
    std::thread consumer([&] {
        got = channel.next(stop.get_token());
        returned = true;
    });
    // Nothing orders this against the consumer's call, so the request may come before the wait or
    // during it; next must return either way.
    stop.request_stop();
    consumer.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(got, std::nullopt);
    EXPECT_FALSE(sender.isTerminated());
    EXPECT_TRUE(sender.send(7));
    EXPECT_EQ(channel.next(), 7);
}

TEST(ChannelTest, AFinishedChannelIsEmptyAndEnded) {
    Channel<int> ended = Channel<int>::finished();
    EXPECT_EQ(ended.next(), std::nullopt);
}

}  // namespace
}  // namespace quillmere
