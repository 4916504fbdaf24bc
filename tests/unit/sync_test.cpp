// The lock and the condition variables the reading-ahead threads hand work
// over with.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/process.hpp"
#include "platform/sync.hpp"

namespace {

// Two threads hand a turn back and forth many times, each notifying after
// it has let go of the lock, as the workers and the writer do; often the
// other is not yet waiting. A notification lost on the way would leave
// both waiting for ever.
struct Turns {
    platform::Lock lock;
    platform::ConditionVariable to_second;
    platform::ConditionVariable to_first;
    std::uint64_t turn = 0;  // even: the first thread's turn
    static constexpr std::uint64_t LAST = 20000;

    void play(std::uint64_t parity, platform::ConditionVariable& mine, platform::ConditionVariable& other) {
        for (;;) {
            std::uint64_t now;
            {
                platform::Held held(lock);
                mine.wait_until(held, [&] { return turn >= LAST || turn % 2 == parity; });
                if (turn >= LAST) break;
                now = ++turn;
            }
            other.notify_one();
            if (now >= LAST) break;
        }
        other.notify_all();
    }
};

TEST(Sync, TurnsHandedBackAndForthAreNeverLost) {
    Turns turns;
    platform::Thread second;
    ASSERT_TRUE(second.start([](void* at) {
        auto& t = *static_cast<Turns*>(at);
        t.play(1, t.to_second, t.to_first);
    }, &turns));
    turns.play(0, turns.to_first, turns.to_second);
    second.join();
    EXPECT_EQ(turns.turn, Turns::LAST);
}

// Several threads wait on one condition variable; notify_all, once the state has
// changed, wakes every one of them, those already waiting and those about to.
struct Gate {
    platform::Lock lock;
    platform::ConditionVariable opened;
    platform::ConditionVariable arrived;
    bool open = false;
    unsigned through = 0;
    unsigned waiting = 0;
};

TEST(Sync, NotifyAllWakesEveryWaiter) {
    for (int round = 0; round < 50; ++round) {
        Gate gate;
        platform::Thread threads[4];
        for (auto& thread : threads) {
            ASSERT_TRUE(thread.start([](void* at) {
                auto& g = *static_cast<Gate*>(at);
                platform::Held held(g.lock);
                ++g.waiting;
                g.arrived.notify_one();
                g.opened.wait_until(held, [&] { return g.open; });
                ++g.through;
            }, &gate));
        }
        {
            platform::Held held(gate.lock);
            // Half the rounds open the gate before all have arrived.
            if (round % 2 == 0) gate.arrived.wait_until(held, [&] { return gate.waiting == 4; });
            gate.open = true;
        }
        gate.opened.notify_all();
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(gate.through, 4u);
    }
}

}  // namespace
