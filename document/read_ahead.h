#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/big_file.h"

// The items of a batch read and converted ahead of their turn: the batch's
// thread reads an item per thread ahead of the one it stores (up to 64 while
// they hold under 2 MB a thread), and the engine's threads convert them as they
// come, the batch's thread too while it waits for its turn's item. The items
// still run one after another in the batch's order, so the lines, the bytes
// and what a stop or a failure leaves are those of one thread.
class ReadAhead {
public:
    using Kind = std::optional<CBigFile::Conversion>;
    // Reads item i's data into the Prepared; false leaves the item to read itself.
    using Reader = std::function<bool(size_t i, CBigFile::Prepared& ahead)>;
    struct Plan {
        // What an item needs; nothing: it reads itself in its turn.
        std::function<Kind(size_t)> kindOf = nullptr;
        Reader read = nullptr;
        // A reader that touches nothing an earlier turn changes (files to
        // import) runs on the engine's threads, with `sizeOf` the item's size
        // until then; else on the batch's.
        bool readOnWorkers = false;
        std::function<int64_t(size_t)> sizeOf = nullptr;
        // Run once an item is converted ahead of its turn, on that thread.
        std::function<void(CBigFile::Conversion, CBigFile::Prepared&)> finish = nullptr;
    };
    ReadAhead(const CBigFile& big, size_t count, Plan plan);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The entries at these indices, each as CBigFile::ReadPrepared reads it; an
    // entry the batch reaches a second time is read in its turn, as the first
    // may have changed it.
    static Reader Entries(CBigFile& big, const std::vector<int>& indices);

    // Item i's data as prepared, or null. Items are asked for in order.
    CBigFile::Prepared* At(size_t i);

private:
    enum class State { None, Waiting, Converting, Done };
    struct Item {
        Kind kind;
        State state = State::None;
        int64_t cost = 0;  // bytes it may hold while converted
        CBigFile::Prepared ahead;
    };

    void Finished(std::unique_lock<std::mutex>& hold, const Item& item);
    void Release(Item& item);
    void Work();
    int64_t Convert(size_t k, Item& item, bool ahead);
    void Done(Item& item, int64_t cost);
    // Converts item k and marks it done.
    void Prepare(size_t k, Item& item, bool ahead);

    const size_t count;
    Plan plan;
    const unsigned threads;
    const Compression how;
    std::vector<Item> items;
    size_t readTo = 0;   // items below have been read (or left to read themselves)
    size_t freedTo = 0;  // items below have had their turn
    int64_t held = 0;    // the costs of the items from freedTo to readTo
    std::mutex lock;
    std::condition_variable ready;  // an item waits for a thread, or the batch ends
    std::condition_variable done;   // an item is converted
    std::deque<size_t> queue;       // read, in order, not yet taken
    bool stopping = false;
    std::vector<std::thread> workers;
};

// An export's entries read ahead, unpacked and written to files beside their
// destinations on the engine's threads: each turn then checks what it always
// checks and only renames its file into place. A file is written ahead only
// in a folder that exists, under a name that is no item's destination nor a
// folder above one, so no turn can see it; files no turn takes are removed.
class ExportAhead {
public:
    // Item i is the entry indices[i], exported under folder as nameOf(i).
    // `keepExisting`: items whose destination exists are not written ahead.
    ExportAhead(CBigFile& big, const std::vector<int>& indices, const std::string& folder,
                std::function<std::string(size_t)> nameOf, bool keepExisting);
    CBigFile::Prepared* At(size_t i) { return ahead.At(i); }

private:
    // A place's key as a number: two names that share one only lose a file
    // written ahead.
    static size_t Hash(const std::string& path);
    std::string Destination(size_t i) const;  // empty where item i can't go
    bool Read(size_t i, CBigFile::Prepared& read);

    const std::function<std::string(size_t)> nameOf;
    const std::string folder;
    const bool keepExisting;
    std::vector<size_t> taken;  // sorted: destinations and folders above
    std::vector<bool> shared;   // items whose destination another has too
    std::shared_ptr<const fileio::HeldFolder> lastFolder;  // the last item's, reached
    ReadAhead::Reader entries;
    ReadAhead ahead;  // last: its threads use the rest
};
