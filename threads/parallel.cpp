/*
 * Counts the cores this process may run on and spreads a fixed set of indexed jobs over threads
 * started for each call. ParallelFor hands out indices from one shared atomic counter, so jobs are
 * taken in increasing order and each index runs once; the calling thread works too and joins the
 * helpers before it returns.
 */
#include "threads/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

unsigned UsableCores() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        // Each pass clears the lowest set bit, so the loop counts the set bits: a mask of 0b1011
        // gives 3.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
#else
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadsFor(unsigned setting) {
    return setting == 0 ? UsableCores() : setting;
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& job) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
    };
    // One thread fewer than the share, since the caller works too: 10 jobs and 4 threads give 3
    // helpers; 0 jobs give none; a thread count of 0 counts as 1.
    const size_t helpers = std::min<size_t>(std::max(threads, 1u), count) - (count > 0 ? 1 : 0);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}
