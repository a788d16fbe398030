#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.h"
#include "log/result.h"

// An entry's stored bytes made its data off the engine's thread, as
// ReadEntryContents would: a 10FB stream unpacked, other bytes as they are.
// Damaged, with the line ReadEntryContents writes, when the stream isn't one.
Result UnpackStored(const EntryInfo& entry, std::vector<uint8_t>& data);
// Memory entries are unpacked into, kept for the next. It grows without
// clearing or copying what it held: an unpacking writes it over, and fresh
// pages cost a fault each, as much as unpacking into them.
class UnpackRoom {
public:
    // At least n bytes.
    uint8_t* Take(size_t n);
    size_t Size() const { return size; }

private:
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// The same for bytes held elsewhere: `data` views them, or the stream
// unpacked into `room`; false when the stream isn't one.
bool UnpackStored(const StoredPlace& entry, std::string_view& data, UnpackRoom& room);
// The failure of unpacking the entry called `name`.
Result DamagedStream(std::string_view name);

// Consecutive items of a batch taken as runs of up to `runBytes` stored
// bytes (an entry larger than that alone), so that many small entries cost
// one read and one hand-over between threads per run: [first, last) each.
std::vector<std::pair<size_t, size_t>> RunsOf(const std::vector<StoredPlace>& entries,
                                              int64_t runBytes = 1 << 20);

// Memory for runs' spans, kept for the next run: fresh memory costs a fault
// per page, several times what reading into it costs.
class SpanPool {
public:
    explicit SpanPool(size_t keep) : most(keep) {}
    // At least `n` bytes; `capacity` says how many.
    std::unique_ptr<uint8_t[]> Take(size_t n, size_t& capacity);
    void Give(std::unique_ptr<uint8_t[]> buffer, size_t capacity);

private:
    std::mutex lock;
    std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> kept;
    size_t most;
};

// A run of entries' stored bytes, read ahead of their turns without a line:
// one read of the span they lie in when it is at most twice their bytes,
// else one read each. An entry whose read failed has no bytes; its turn
// reads it again to tell why.
class StoredRun {
public:
    explicit StoredRun(SpanPool* spans = nullptr) : pool(spans) {}
    StoredRun(StoredRun&&) = default;
    StoredRun& operator=(StoredRun&&) = default;
    ~StoredRun() { Release(); }
    void Read(Document& doc, const int* indices, const StoredPlace* entries, size_t count);
    bool Has(size_t k) const { return k < found.size() && found[k]; }
    std::string_view Bytes(size_t k) const;
    int64_t Held() const { return static_cast<int64_t>(spanSize + ownBytes); }
    void Release();

private:
    // Not a vector: a span of megabytes is read over at once, and filling
    // it with zeros first would cost as much as the read.
    SpanPool* pool;
    std::unique_ptr<uint8_t[]> span;
    size_t spanSize = 0, spanCapacity = 0;
    std::vector<std::vector<uint8_t>> own;         // by entry, when read alone
    std::vector<std::pair<size_t, size_t>> where;  // in `span`
    std::vector<bool> found;
    size_t ownBytes = 0;
};
