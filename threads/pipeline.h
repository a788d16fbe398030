#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The items of a batch prepared ahead of their turn on several threads, and
// taken in order on the batch's thread. The batch's thread starts an item per
// thread ahead of the one whose turn it is (up to 64 while they hold under
// 2 MB a thread), and keeps starting them while it waits for its turn's item;
// `threads` other threads prepare them as they come. The items keep no state
// here but where they are: the caller holds them, and the steps below touch
// item i only while this class hands it to them.
class Pipeline {
public:
    struct Steps {
        // On the batch's thread, in order, once for each item the batch
        // reaches ahead: what it needs beforehand (reading what only that
        // thread may read), and the bytes it will hold prepared; nothing
        // leaves the item to its turn.
        std::function<std::optional<int64_t>(size_t i)> start;
        // On another thread, once for each started item, before its turn:
        // the work that needs nothing but the item. Gives the bytes the item
        // holds then.
        std::function<int64_t(size_t i)> prepare;
        // On the batch's thread once an item's turn is over, prepared or not,
        // and at the end for those started whose turn never came.
        std::function<void(size_t i)> release = nullptr;
    };
    // No threads but the batch's when `threads` is 1: then nothing is
    // prepared ahead and each turn does its own work.
    Pipeline(size_t count, unsigned threads, Steps steps);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Waits for item i; true when it was prepared, false when it was left to
    // its turn. Items are asked for in order.
    bool Wait(size_t i);

private:
    enum class State { None, Waiting, Preparing, Done };
    struct Item {
        State state = State::None;
        int64_t cost = 0;  // bytes it may hold while prepared
    };

    void StartAhead(size_t i);
    void Finished(std::unique_lock<std::mutex>& hold, const Item& item);
    void Release(size_t k);
    void Work();
    int64_t Run(size_t k);
    void Done(Item& item, int64_t cost);

    const size_t count;
    Steps steps;
    const unsigned threads;
    std::vector<Item> items;
    size_t startedTo = 0;  // items below have been started (or left to their turn)
    size_t freedTo = 0;    // items below have had their turn
    int64_t held = 0;      // the costs of the items from freedTo to startedTo
    std::mutex lock;
    std::condition_variable ready;  // an item waits for a thread, or the batch ends
    std::condition_variable done;   // an item is prepared
    std::deque<size_t> queue;       // started, in order, not yet taken
    bool stopping = false;
    std::vector<std::thread> workers;
};
