#include "count/Handoff.h"

#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using count::Worker;

// A chunk's result as the tests see it: a value, and who worked it out.
struct Done
{
    std::uint64_t value = 0;
    Worker by = Worker::Owner;
};

// Items done by both sides, each with a result the owner checks; the helper's work at random
// speeds, so that every way of meeting (delivered, taken over, claimed first, done ahead by the
// owner) comes up.
TEST(Handoff, EveryChunkIsDoneAndSeenInOrderWhoeverDoesIt)
{
    const struct
    {
        std::uint64_t helperFrom, items, ahead;
        std::chrono::nanoseconds patience;
    } cases[] = {
        {0, 1000, 4, std::chrono::microseconds(20)},
        {1, 1000, 1, std::chrono::microseconds(0)},
        {500, 1000, 1000, std::chrono::microseconds(50)},
        {3, 5, 2, std::chrono::seconds(10)},
        {1, 1000, 4, std::chrono::seconds(10)},
    };
    for (const auto& c : cases) {
        std::atomic<std::uint64_t> helperDone = 0;
        const std::thread::id owner = std::this_thread::get_id();
        std::atomic<bool> wrongThread = false;
        count::Handoff<Done> handoff(c.helperFrom, c.items, c.ahead, c.patience,
                                     [&](std::uint64_t k, Worker worker, Done& result) {
                                         const bool onOwner = std::this_thread::get_id() == owner;
                                         if (onOwner != (worker == Worker::Owner))
                                             wrongThread = true;
                                         if (worker == Worker::Owner) {
                                             result = {k * 3 + 1, worker};
                                             return true;
                                         }
                                         // Some items quick, some slow enough to be taken over.
                                         if (k % 7 == 0)
                                             std::this_thread::sleep_for(
                                                 std::chrono::microseconds(k % 3 * 40));
                                         result = {k * 3 + 1, worker};
                                         ++helperDone;
                                         return true;
                                     });
        std::uint64_t delivered = 0;
        for (std::uint64_t k = 0; k < c.items; ++k) {
            const Done& taken = handoff.take(k);
            if (taken.by == Worker::Helper) {
                ASSERT_GE(k, c.helperFrom) << "delivered an item the helper may not do";
                ++delivered;
            }
            ASSERT_EQ(taken.value, k * 3 + 1) << "item " << k << " of a wrong result";
            if (k % 13 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(30));
        }
        EXPECT_FALSE(wrongThread.load()) << "work done on another thread than it was told";
        EXPECT_LE(delivered, helperDone.load());
        EXPECT_LE(delivered, c.items - std::min(c.helperFrom, c.items));
    }
}

TEST(Handoff, AHelperStopsAtTheEndOfItsWork)
{
    // The helper reports the end at item 5: it claims nothing after it, so the owner does every
    // later item itself. Before taking item k the test waits until the helper has claimed the
    // item after it (item 5 at the end): an owner kept waiting at k does unclaimed items ahead,
    // and would otherwise take k + 1 from the helper whenever the helper is slow to deliver k.
    std::atomic<std::uint64_t> highest = 0;
    {
        count::Handoff<Done> handoff(1, 100, 4, std::chrono::seconds(10),
                                     [&](std::uint64_t k, Worker worker, Done& result) {
                                         if (worker == Worker::Helper)
                                             highest = std::max<std::uint64_t>(highest, k);
                                         result = {k, worker};
                                         return k < 5;
                                     });
        for (std::uint64_t k = 0; k < 100; ++k) {
            const bool helpers = k >= 1 && k <= 5;
            if (helpers) {
                const std::uint64_t claimed = std::min<std::uint64_t>(k + 1, 5);
                ASSERT_TRUE(
                    waitFor([&] { return highest.load() >= claimed; }, std::chrono::seconds(10)));
            }
            EXPECT_EQ(handoff.take(k).by, helpers ? Worker::Helper : Worker::Owner) << "item " << k;
        }
    }
    EXPECT_EQ(highest.load(), 5u);
}

// Waiting at the item the helper is doing, the owner does the items after it meanwhile, as far
// as its ring allows, and does none of them twice.
TEST(Handoff, TheOwnerWorksAheadWhileTheHelperIsAtTheChunkItNeeds)
{
    constexpr std::uint64_t ahead = 4;
    std::atomic<bool> started = false;
    std::atomic<bool> release = false;
    std::atomic<bool> deadlinePassed = false;
    std::vector<int> ownerCalls(20, 0);
    count::Handoff<Done> handoff(
        1, 20, ahead, std::chrono::seconds(10), [&](std::uint64_t k, Worker worker, Done& result) {
            result = {k, worker};
            if (worker == Worker::Owner) {
                ++ownerCalls[k];
                // The last item the owner's ring has room for.
                if (k == ahead)
                    release = true;
            } else if (k == 1) {
                started = true;
                if (!waitFor([&] { return release.load(); }, std::chrono::seconds(10)))
                    deadlinePassed = true;
            }
            return true;
        });
    EXPECT_EQ(handoff.take(0).by, Worker::Owner);
    // The helper starts at item 1 and holds on to it until the owner has done item 4.
    ASSERT_TRUE(waitFor([&] { return started.load(); }, std::chrono::seconds(10)));
    EXPECT_EQ(handoff.take(1).by, Worker::Helper);
    EXPECT_FALSE(deadlinePassed.load()) << "the owner did not work ahead while it waited";
    for (std::uint64_t k = 2; k <= ahead; ++k)
        EXPECT_EQ(handoff.take(k).by, Worker::Owner) << "item " << k;
    EXPECT_EQ(ownerCalls[1], 0);
    for (std::uint64_t k = 2; k <= ahead; ++k)
        EXPECT_EQ(ownerCalls[k], 1) << "item " << k;
    EXPECT_EQ(ownerCalls[ahead + 1], 0) << "ran past its ring";
}

// A job of many files reads each long one on two threads, on one helper thread kept for the
// job: every handoff after the first is served by that same thread, including one left before
// its end (a file that failed), and each still sees every item in order.
TEST(Handoff, AKeptHelperThreadServesOneHandoffAfterAnother)
{
    count::HelperThread thread;
    std::mutex mutex;
    std::set<std::thread::id> helpers;
    for (int run = 0; run < 40; ++run) {
        const std::uint64_t items = run % 4 == 3 ? 2 : 30;
        // The owner waits at its first item for the helper to come, so each run has the helper
        // at work however slowly this system wakes a thread (Wine takes longer than the owner
        // takes for all 30 items).
        std::atomic<bool> helped = false;
        count::Handoff<Done> handoff(
            1, 30, 4, std::chrono::seconds(10),
            [&](std::uint64_t k, Worker worker, Done& result) {
                if (worker == Worker::Helper) {
                    const std::lock_guard lock(mutex);
                    helpers.insert(std::this_thread::get_id());
                    helped = true;
                } else if (k == 0) {
                    waitFor([&] { return helped.load(); }, std::chrono::seconds(5));
                }
                if (k % 5 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                result = {k * 3 + 1, worker};
                return true;
            },
            &thread);
        for (std::uint64_t k = 0; k < items; ++k)
            ASSERT_EQ(handoff.take(k).value, k * 3 + 1) << "run " << run << ", item " << k;
    }
    ASSERT_FALSE(helpers.empty()) << "the helper never did an item";
    EXPECT_EQ(helpers.size(), 1u) << "a handoff had a thread of its own";
    EXPECT_EQ(helpers.count(std::this_thread::get_id()), 0u);
}

// Several helpers claim items side by side: each item is done once by whoever claims it and
// seen in order, each helper keeps its own number, and an item the owner took over while a
// slow helper still writes it never lands in the slot of a later item another helper did.
TEST(Handoff, SeveralHelpersShareTheItemsAndKeepTheirOwnSlots)
{
    const struct
    {
        unsigned helpers;
        std::uint64_t ahead;
        std::chrono::nanoseconds patience;
    } cases[] = {
        {2, 1, std::chrono::microseconds(0)},
        {3, 2, std::chrono::microseconds(20)},
        {4, 8, std::chrono::microseconds(50)},
        {3, 4, std::chrono::seconds(10)},
    };
    for (const auto& c : cases) {
        constexpr std::uint64_t items = 600;
        std::mutex mutex;
        std::vector<std::pair<std::thread::id, Worker>> workers;
        bool twoNumbersOnOneThread = false;
        std::atomic<bool> outOfRange = false;
        {
            count::Handoff<Done> handoff(
                1, items, c.ahead, c.patience,
                [&](std::uint64_t k, Worker worker, Done& result) {
                    if (worker == Worker::Owner) {
                        result = {k * 3 + 1, worker};
                        return true;
                    }
                    if (worker < Worker::Helper || worker > count::workerAt(c.helpers - 1))
                        outOfRange = true;
                    {
                        const std::lock_guard lock(mutex);
                        const auto seen = std::find_if(workers.begin(), workers.end(), [](auto& w) {
                            return w.first == std::this_thread::get_id();
                        });
                        if (seen == workers.end())
                            workers.emplace_back(std::this_thread::get_id(), worker);
                        else if (seen->second != worker)
                            twoNumbersOnOneThread = true;
                    }
                    // Written in two steps, slowly now and then, so a slot written by two
                    // helpers at once shows in the value the owner reads.
                    result.value = 0;
                    if (k % 5 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(k % 3 * 60));
                    result = {k * 3 + 1, worker};
                    return true;
                },
                c.helpers);
            for (std::uint64_t k = 0; k < items; ++k) {
                const Done& taken = handoff.take(k);
                ASSERT_EQ(taken.value, k * 3 + 1)
                    << c.helpers << " helpers, ahead " << c.ahead << ": item " << k;
                if (k % 17 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(30));
            }
        }
        EXPECT_FALSE(outOfRange.load()) << c.helpers << " helpers";
        EXPECT_FALSE(twoNumbersOnOneThread) << c.helpers << " helpers";
        std::set<Worker> numbers;
        for (const auto& w : workers)
            numbers.insert(w.second);
        EXPECT_EQ(numbers.size(), workers.size()) << "two helpers given one number";
        EXPECT_LE(workers.size(), c.helpers);
    }
}

} // namespace
