#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace count {

// Work in numbered items that one thread, the owner (the window's), takes in order, while a
// helper thread does items ahead of it. The owner never waits for the helper: an item nobody has
// claimed the owner claims and does itself; at an item the helper is still doing, it does the
// next unclaimed items meanwhile, so both threads work, and after a short grace (patience) it
// does that item itself as well, the helper's late result going unused. So a helper held up for
// any reason (a busy machine, a slow disk, one processor shared by both) costs a run at most the
// grace, never the helper's delay. Neither side runs more than `ahead` items past the item the
// owner is at, so each side's results fit a ring of that many slots; the helper sleeps, woken by
// the owner's progress, while that ring is full.
//
// The item's work and where its result goes are the caller's: work(k, Helper) leaves it in the
// helper's slot k % ahead, work(k, Owner) in the owner's, and take(k) says which holds item k.
class Handoff
{
public:
    enum class Worker { Owner, Helper };
    // Does an item into the worker's slot and says whether items after it are worth doing
    // (false at the end of a file, say); must not throw.
    using Work = std::function<bool(std::uint64_t item, Worker worker)>;

    // Starts the helper at item helperFrom. There are `items` items. Throws std::system_error
    // when no thread can be had.
    Handoff(std::uint64_t helperFrom, std::uint64_t items, std::uint64_t ahead,
            std::chrono::nanoseconds patience, Work work)
        : m_helperFrom(helperFrom), m_items(items), m_ahead(ahead), m_patience(patience),
          m_work(std::move(work)), m_next(helperFrom),
          m_delivered(std::make_unique<std::atomic<std::uint64_t>[]>(ahead)),
          m_ownerDone(std::make_unique<std::uint64_t[]>(ahead)) // all 0: none done ahead
    {
        for (std::uint64_t s = 0; s < ahead; ++s)
            m_delivered[s].store(0, std::memory_order_relaxed);
        m_thread = std::jthread([this] { helperLoop(); });
    }

    // Stops the helper and waits for it to leave the item it is at (the owner has no further
    // use for any slot by then).
    ~Handoff()
    {
        m_owner.store(kStopped, std::memory_order_seq_cst);
        m_owner.notify_one();
        m_thread.join();
    }

    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // Whose slot holds item k, asked for every item in order; the item is done by then. Asking
    // for k also tells the helper the owner is done with every slot of an item before k.
    Worker take(std::uint64_t item)
    {
        m_owner.store(item, std::memory_order_seq_cst);
        if (m_helperAsleep.load(std::memory_order_seq_cst))
            m_owner.notify_one();
        if (m_ownerDone[item % m_ahead] == item + 1)
            return Worker::Owner;
        if (item < m_helperFrom)
            return doOwn(item);
        if (delivered(item))
            return Worker::Helper;
        std::uint64_t unclaimed = item;
        if (m_next.compare_exchange_strong(unclaimed, item + 1, std::memory_order_acq_rel))
            return doOwn(item);
        // Claimed and not delivered: the helper is at this very item, usually a few
        // microseconds from done.
        const auto deadline = std::chrono::steady_clock::now() + m_patience;
        for (;;) {
            for (int spin = 0; spin < 64; ++spin)
                if (delivered(item))
                    return Worker::Helper;
            // Items done ahead count against the grace too: the owner has messages to handle.
            claimAhead(item);
            if (std::chrono::steady_clock::now() >= deadline)
                return delivered(item) ? Worker::Helper : doOwn(item);
        }
    }

private:
    // The owner's position once the helper is to stop.
    static constexpr std::uint64_t kStopped = UINT64_MAX;

    bool delivered(std::uint64_t item) const
    {
        return m_delivered[item % m_ahead].load(std::memory_order_acquire) == item + 1;
    }

    Worker doOwn(std::uint64_t item)
    {
        m_work(item, Worker::Owner);
        return Worker::Owner;
    }

    // While waiting at item k: claims and does the next unclaimed item, if the owner's ring has
    // room for it.
    void claimAhead(std::uint64_t k)
    {
        if (m_ownerEnded)
            return;
        std::uint64_t next = m_next.load(std::memory_order_acquire);
        if (next >= m_items || next - k >= m_ahead ||
            !m_next.compare_exchange_strong(next, next + 1, std::memory_order_acq_rel))
            return;
        m_ownerEnded = !m_work(next, Worker::Owner);
        m_ownerDone[next % m_ahead] = next + 1;
    }

    void helperLoop()
    {
        for (;;) {
            std::uint64_t item = m_next.load(std::memory_order_acquire);
            for (;;) {
                const std::uint64_t owner = m_owner.load(std::memory_order_seq_cst);
                if (owner == kStopped || item >= m_items)
                    return;
                if (item - owner >= m_ahead) {
                    // The ring is full: asleep until the owner moves on (or stops us). The
                    // flag is raised before the owner's position is looked at again, so the
                    // owner either sees it and wakes us, or moved before the look.
                    m_helperAsleep.store(true, std::memory_order_seq_cst);
                    if (m_owner.load(std::memory_order_seq_cst) == owner)
                        m_owner.wait(owner, std::memory_order_seq_cst);
                    m_helperAsleep.store(false, std::memory_order_seq_cst);
                    item = m_next.load(std::memory_order_acquire);
                    continue;
                }
                if (m_next.compare_exchange_weak(item, item + 1, std::memory_order_acq_rel))
                    break;
            }
            const bool goOn = m_work(item, Worker::Helper);
            m_delivered[item % m_ahead].store(item + 1, std::memory_order_release);
            if (!goOn)
                return;
        }
    }

    const std::uint64_t m_helperFrom;
    const std::uint64_t m_items;
    const std::uint64_t m_ahead;
    const std::chrono::nanoseconds m_patience;
    Work m_work;
    // The next item nobody has claimed; it only grows.
    std::atomic<std::uint64_t> m_next;
    // The item the owner is at.
    std::atomic<std::uint64_t> m_owner{0};
    // Per slot, the item whose result it holds, plus one (0: none yet).
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_delivered;
    std::atomic<bool> m_helperAsleep{false};
    // Per slot of the owner's ring, the item done ahead whose result it holds, plus one.
    std::unique_ptr<std::uint64_t[]> m_ownerDone;
    // An item the owner did ahead was the last worth doing.
    bool m_ownerEnded = false;
    std::jthread m_thread;
};

} // namespace count
