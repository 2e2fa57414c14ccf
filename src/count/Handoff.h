#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace count {

// Which thread does a chunk of work: the owner (the window's) or a helper. With several helpers,
// the first is Helper and the others follow it in number (workerAt), so a worker's number
// indexes per-thread scratch.
enum class Worker : unsigned { Owner, Helper };

constexpr Worker workerAt(unsigned helper)
{
    return static_cast<Worker>(1 + helper);
}

// A thread kept for one helper's work after another's: a job of many files read on two threads
// each would otherwise start and end a thread per file, which costs as much as reading a
// MiB. Used by one owner thread.
class HelperThread
{
public:
    // Throws std::system_error when no thread can be had.
    HelperThread() : m_thread([this] { serve(); }) {}
    ~HelperThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Runs work on the thread; the work started before must have been waited for.
    void start(std::function<void()> work)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_work = std::move(work);
        }
        m_changed.notify_all();
    }
    // Waits until the work started last has returned.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_work; });
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_closing || m_work; });
            if (!m_work)
                return;
            lock.unlock();
            m_work();
            lock.lock();
            m_work = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_work;
    bool m_closing = false;
    // Last, so it starts once the rest is ready.
    std::thread m_thread;
};

// Work in numbered chunks that one thread, the owner (the window's), takes in order, while one
// or more helper threads do chunks ahead of it. The owner never waits for the helper: a chunk
// nobody has claimed the owner claims and does itself; at a chunk the helper is still doing, it
// does the next unclaimed chunks meanwhile, so both threads work, and after a short grace
// (patience) it does that chunk itself as well, the helper's late result going unused. So a helper
// held up for any reason (a busy machine, a slow disk, one processor shared by both) costs a run at
// most the grace, never the helper's delay. Neither side runs more than `ahead` chunks past the
// chunk the owner is at, so each side's results fit a ring of that many slots; the helper sleeps,
// woken by the owner's progress, while its ring is full.
//
// Each side, and each helper, has its own ring: a chunk the owner took over may still be in a
// helper's hands, writing into that helper's slot while another helper does the chunk that
// shares the slot's number.
template <class Result> class Handoff
{
public:
    // Does a chunk into out (the worker's slot for it) and says whether chunks after it are
    // worth doing (false at the end of a file, say); must not throw. Worker tells the caller's
    // per-thread scratch apart.
    using Work = std::function<bool(std::uint64_t chunk, Worker worker, Result& out)>;

    // Starts the helper at chunk helperFrom. There are `chunks` chunks. The helper works on
    // a thread of its own, or on thread when one is given. Throws std::system_error when no
    // thread can be had.
    Handoff(std::uint64_t helperFrom, std::uint64_t chunks, std::uint64_t ahead,
            std::chrono::nanoseconds patience, Work work, HelperThread* thread = nullptr)
        : Handoff(helperFrom, chunks, ahead, patience, std::move(work), 1, thread)
    {
    }

    // As above, with `helpers` helper threads of its own (at least one), each claiming the next
    // unclaimed chunk. Throws std::system_error when not even one thread can be had; with
    // fewer than asked for, the ones started share the work.
    Handoff(std::uint64_t helperFrom, std::uint64_t chunks, std::uint64_t ahead,
            std::chrono::nanoseconds patience, Work work, unsigned helpers)
        : Handoff(helperFrom, chunks, ahead, patience, std::move(work), helpers, nullptr)
    {
    }

    // Stops the helper and waits for it to leave the chunk it is at (the owner has no further
    // use for any slot by then).
    ~Handoff()
    {
        m_owner.store(kStopped, std::memory_order_seq_cst);
        wakeHelpers();
        if (m_sharedThread)
            m_sharedThread->wait();
        for (std::jthread& t : m_threads)
            t.join();
    }

    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // Chunk k's result, asked for every chunk in order. It stays valid until chunk k + ahead is
    // taken. Asking for k also tells the helper the owner is done with
    // every slot of a chunk before k.
    const Result& take(std::uint64_t chunk)
    {
        m_owner.store(chunk, std::memory_order_seq_cst);
        if (m_helpersAsleep.load(std::memory_order_seq_cst) != 0)
            wakeHelpers();
        if (m_ownerDone[slot(chunk)] == chunk + 1)
            return ownerResult(chunk);
        if (chunk < m_helperFrom)
            return doOwn(chunk);
        if (const Result* done = delivered(chunk))
            return *done;
        std::uint64_t unclaimed = chunk;
        if (m_next.compare_exchange_strong(unclaimed, chunk + 1, std::memory_order_acq_rel))
            return doOwn(chunk);
        // Claimed and not delivered: the helper is at this very chunk, usually a few
        // microseconds from done.
        const auto deadline = std::chrono::steady_clock::now() + m_patience;
        for (;;) {
            for (int spin = 0; spin < 64; ++spin)
                if (const Result* done = delivered(chunk))
                    return *done;
            // Chunks done ahead count against the grace too: the owner has messages to handle.
            claimAhead(chunk);
            if (std::chrono::steady_clock::now() >= deadline) {
                const Result* done = delivered(chunk);
                return done ? *done : doOwn(chunk);
            }
        }
    }

private:
    Handoff(std::uint64_t helperFrom, std::uint64_t chunks, std::uint64_t ahead,
            std::chrono::nanoseconds patience, Work work, unsigned helpers, HelperThread* thread)
        : m_helperFrom(helperFrom), m_chunks(chunks), m_ahead(ahead), m_patience(patience),
          m_work(std::move(work)), m_next(helperFrom), m_rings(std::max(helpers, 1u)),
          m_delivered(std::make_unique<std::atomic<std::uint64_t>[]>(ahead * m_rings)),
          m_helperResults(std::make_unique<Result[]>(ahead * m_rings)),
          m_ownerDone(std::make_unique<std::uint64_t[]>(ahead)), // all 0: none done ahead
          m_ownerResults(std::make_unique<Result[]>(ahead))
    {
        for (std::uint64_t s = 0; s < ahead * m_rings; ++s)
            m_delivered[s].store(0, std::memory_order_relaxed);
        if (thread) {
            m_sharedThread = thread;
            thread->start([this] { helperLoop(Worker::Helper); });
            return;
        }
        m_threads.reserve(m_rings);
        for (unsigned h = 0; h < m_rings; ++h) {
            try {
                m_threads.emplace_back([this, h] { helperLoop(workerAt(h)); });
            } catch (const std::system_error&) {
                if (m_threads.empty())
                    throw;
                break;
            }
        }
    }

    // The owner's position once the helpers are to stop.
    static constexpr std::uint64_t kStopped = UINT64_MAX;

    std::uint64_t slot(std::uint64_t chunk) const { return chunk % m_ahead; }

    // The chunk's result in the ring of the helper that delivered it, if one did.
    const Result* delivered(std::uint64_t chunk) const
    {
        for (std::uint64_t at = slot(chunk); at < m_ahead * m_rings; at += m_ahead)
            if (m_delivered[at].load(std::memory_order_acquire) == chunk + 1)
                return &m_helperResults[at];
        return nullptr;
    }
    const Result& ownerResult(std::uint64_t chunk) const { return m_ownerResults[slot(chunk)]; }

    // Helpers sleep on a condition variable, not in std::atomic's wait: where the system
    // has no futex (MinGW's libstdc++ 12) that wait's notify takes no lock, so a wake given
    // between the sleeper's last look at the owner and its sleep is lost, and the owner's end
    // waits for ever. Taking the lock waits for a helper that has looked to be about to sleep.
    void wakeHelpers()
    {
        {
            const std::lock_guard lock(m_sleep);
        }
        m_woken.notify_all();
    }

    const Result& doOwn(std::uint64_t chunk)
    {
        m_work(chunk, Worker::Owner, m_ownerResults[slot(chunk)]);
        return ownerResult(chunk);
    }

    // While waiting at chunk k: claims and does the next unclaimed chunk, if the owner's ring
    // has room for it.
    void claimAhead(std::uint64_t k)
    {
        if (m_ownerEnded)
            return;
        std::uint64_t next = m_next.load(std::memory_order_acquire);
        if (next >= m_chunks || next - k >= m_ahead ||
            !m_next.compare_exchange_strong(next, next + 1, std::memory_order_acq_rel))
            return;
        m_ownerEnded = !m_work(next, Worker::Owner, m_ownerResults[slot(next)]);
        m_ownerDone[slot(next)] = next + 1;
    }

    void helperLoop(Worker worker)
    {
        const std::uint64_t ring = (static_cast<unsigned>(worker) - 1) * m_ahead;
        for (;;) {
            std::uint64_t chunk = m_next.load(std::memory_order_acquire);
            for (;;) {
                const std::uint64_t owner = m_owner.load(std::memory_order_seq_cst);
                if (owner == kStopped || chunk >= m_chunks)
                    return;
                if (chunk - owner >= m_ahead) {
                    // The ring is full: asleep until the owner moves on (or stops us). The
                    // count is raised before the owner's position is looked at again, so the
                    // owner either sees it and wakes us, or moved before the look.
                    std::unique_lock lock(m_sleep);
                    m_helpersAsleep.fetch_add(1, std::memory_order_seq_cst);
                    m_woken.wait(lock,
                                 [&] { return m_owner.load(std::memory_order_seq_cst) != owner; });
                    m_helpersAsleep.fetch_sub(1, std::memory_order_seq_cst);
                    chunk = m_next.load(std::memory_order_acquire);
                    continue;
                }
                if (m_next.compare_exchange_weak(chunk, chunk + 1, std::memory_order_acq_rel))
                    break;
            }
            const std::uint64_t at = ring + slot(chunk);
            const bool goOn = m_work(chunk, worker, m_helperResults[at]);
            m_delivered[at].store(chunk + 1, std::memory_order_release);
            if (!goOn)
                return;
        }
    }

    const std::uint64_t m_helperFrom;
    const std::uint64_t m_chunks;
    const std::uint64_t m_ahead;
    const std::chrono::nanoseconds m_patience;
    Work m_work;
    // The next chunk nobody has claimed; it only grows.
    std::atomic<std::uint64_t> m_next;
    // The chunk the owner is at.
    std::atomic<std::uint64_t> m_owner{0};
    // One ring per helper asked for.
    const unsigned m_rings;
    // Per slot of each helper's ring (ring by ring), the chunk whose result it holds, plus one (0:
    // none yet).
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_delivered;
    std::unique_ptr<Result[]> m_helperResults;
    // How many helpers sleep while their ring is full.
    std::atomic<unsigned> m_helpersAsleep{0};
    std::mutex m_sleep;
    std::condition_variable m_woken;
    // Per slot of the owner's ring, the chunk done ahead whose result it holds, plus one.
    std::unique_ptr<std::uint64_t[]> m_ownerDone;
    std::unique_ptr<Result[]> m_ownerResults;
    // A chunk the owner did ahead was the last worth doing.
    bool m_ownerEnded = false;
    HelperThread* m_sharedThread = nullptr;
    std::vector<std::jthread> m_threads;
};

} // namespace count
