#include "threads/pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Past one item per thread, more are started ahead only while those in
// flight hold less than this per thread, and no more than
// kItemsAheadPerThread: small items, handed over one or two at a time, kept
// the threads waiting for each other more than working.
constexpr int64_t kBytesAheadPerThread = int64_t{2} << 20;
constexpr size_t kItemsAheadPerThread = 64;
// What a thread takes from the queue at once, past the first item.
constexpr size_t kItemsPerTake = 16;
constexpr int64_t kBytesPerTake = int64_t{64} << 10;

}  // namespace

Pipeline::Pipeline(size_t total, unsigned threadCount, Steps work)
    : count(total), steps(std::move(work)), threads(std::max(threadCount, 1u)) {
    if (threads <= 1) return;
    items.resize(total);
    // The batch's thread only starts items and takes their turns: while it
    // prepared one itself, nobody started more, and the others ran dry.
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { Work(); });
}

Pipeline::~Pipeline() {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    ready.notify_all();
    for (std::thread& worker : workers) worker.join();
    for (; freedTo < startedTo; ++freedTo) Release(freedTo);
}

bool Pipeline::Wait(size_t i) {
    if (threads <= 1 || i >= count) return false;
    std::unique_lock<std::mutex> hold(lock);
    // The turns before this one are over, whether they asked or not: their
    // memory goes before more is started, and what no thread took is dropped.
    for (; freedTo < i; ++freedTo) {
        Item& over = items[freedTo];
        if (over.state == State::Waiting) {
            queue.erase(std::find(queue.begin(), queue.end(), freedTo));
            over.state = State::None;
        }
        Finished(hold, over);
        Release(freedTo);
    }
    // While it waits, items prepared leave room in the window for more.
    Item& item = items[i];
    for (;;) {
        hold.unlock();
        StartAhead(i);
        hold.lock();
        if (item.state == State::None || item.state == State::Done) break;
        // An item left in the queue without a wake is this one's to wake for.
        if (item.state == State::Waiting) ready.notify_one();
        done.wait(hold);
    }
    return item.state == State::Done;
}

void Pipeline::StartAhead(size_t i) {
    // Items whose turn passed unasked are never started.
    startedTo = std::max(startedTo, i);
    // An item per thread in flight at least (this one, and one for each other
    // thread), so each thread has one at hand; more while they hold little.
    for (const size_t until = std::min(count, i + kItemsAheadPerThread * threads);
         startedTo < until; ++startedTo) {
        if (startedTo >= i + threads) {
            std::lock_guard<std::mutex> look(lock);
            if (held >= kBytesAheadPerThread * threads) break;
        }
        const std::optional<int64_t> cost = steps.start(startedTo);
        if (!cost) continue;
        std::lock_guard<std::mutex> add(lock);
        Item& item = items[startedTo];
        item.cost = *cost;
        held += item.cost;
        item.state = State::Waiting;
        queue.push_back(startedTo);
        // A sleeping thread is woken for a handful, for an item as large as
        // a take, or for the next turns' items: waking one for each small
        // item cost more than the item. Large items fill the budget before
        // they make a handful.
        if (queue.size() >= kItemsPerTake / 2 || item.cost >= kBytesPerTake ||
            startedTo < i + threads)
            ready.notify_one();
    }
}

// Waits until no thread has the item or will take it.
void Pipeline::Finished(std::unique_lock<std::mutex>& hold, const Item& item) {
    done.wait(hold, [&] { return item.state == State::None || item.state == State::Done; });
}

void Pipeline::Release(size_t k) {
    held -= items[k].cost;
    items[k] = {};
    if (steps.release) steps.release(k);
}

void Pipeline::Work() {
    std::unique_lock<std::mutex> hold(lock);
    std::vector<std::pair<size_t, int64_t>> taken;  // items and their costs
    for (;;) {
        ready.wait(hold, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        // Small items a few at a time: taking and handing back each one
        // alone cost the threads more than preparing it.
        taken.clear();
        int64_t bytes = 0;
        do {
            const size_t k = queue.front();
            queue.pop_front();
            items[k].state = State::Preparing;
            taken.emplace_back(k, 0);
            bytes += items[k].cost;
        } while (!queue.empty() && taken.size() < kItemsPerTake && bytes < kBytesPerTake);
        hold.unlock();
        for (auto& [k, cost] : taken) cost = Run(k);
        hold.lock();
        for (const auto& [k, cost] : taken) Done(items[k], cost);
        done.notify_all();
    }
}

int64_t Pipeline::Run(size_t k) {
    try {
        return steps.prepare(k);
    } catch (const std::bad_alloc&) {
        // The turn does the work itself and says what fails.
        return 0;
    }
}

// Marks a prepared item done; under the lock.
void Pipeline::Done(Item& item, int64_t cost) {
    held += cost - item.cost;
    item.cost = cost;
    item.state = State::Done;
}
