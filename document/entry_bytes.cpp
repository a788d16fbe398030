/*
 * Turns entries' stored bytes into their data, and reads them in batches. RunsOf splits a batch
 * into runs by stored size. StoredRun::Read fetches a run either as one span or entry by entry,
 * and UnpackStored decodes 10FB streams into a reused UnpackRoom. Span buffers come from a
 * SpanPool shared under its mutex and go back to it on Release, so Bytes views last only until the
 * run's next Read or Release.
 */
#include "document/entry_bytes.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <new>

#include "codec/codec10fb.h"
#include "paths/name_text.h"

Result UnpackStored(const EntryInfo& entry, std::vector<uint8_t>& data) {
    // Entries with no unpacked size are stored as they are and pass unchanged; others are decoded
    // in place in `data`.
    if (entry.unpackedSize <= 0 || Decompress10FB(data)) return {};
    return DamagedStream(entry.name);
}

Result DamagedStream(std::string_view name) {
    return {Failure::Damaged, "Error while decompressing " + NameToUtf8(name)};
}

// Example: n = 100000 is above 65536 and gives bit_ceil(100000) = 131072 bytes. A request no
// larger than the current size returns the same memory, with its old bytes left in it.
uint8_t* UnpackRoom::Take(size_t n) {
    if (n > size) {
        // In powers of two, so that growing to the largest entry takes few
        // steps.
        const size_t grown = std::bit_ceil(std::max(n, size_t{1} << 16));
        // Not held beside the new; empty until the new is there, as that
        // allocation may throw.
        bytes.reset();
        size = 0;
        bytes.reset(new uint8_t[grown]);
        size = grown;
    }
    return bytes.get();
}

bool UnpackStored(const StoredPlace& entry, std::string_view& data, UnpackRoom& room) {
    if (entry.unpackedSize <= 0) return true;
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());
    const auto declared = static_cast<size_t>(Get10FBSize(in, data.size()));
    // The decoder gets declared plus k10FBDecodeSlack bytes of room, but only `declared` bytes
    // become the data. On success `data` views the room, so it lasts only until that room's next
    // Take.
    uint8_t* out = room.Take(declared + k10FBDecodeSlack);
    if (declared == 0 || !Decompress10FBInto(in, data.size(), out, room.Size())) return false;
    data = {reinterpret_cast<const char*>(out), declared};
    return true;
}

std::vector<std::pair<size_t, size_t>> RunsOf(const std::vector<StoredPlace>& entries,
                                              int64_t runBytes) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t first = 0;
    int64_t bytes = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
        const int64_t size = std::max(entries[k].size, 0);
        // A run is closed only when it already holds an entry, so one entry above runBytes stands
        // alone. Example with 1 MiB: sizes of 600 KiB, 600 KiB and 2 MiB give [0,1), [1,2) and
        // [2,3). Negative sizes count as zero, and no entries give no runs.
        if (k > first && bytes + size > runBytes) {
            runs.push_back({first, k});
            first = k;
            bytes = 0;
        }
        bytes += size;
    }
    if (first < entries.size()) runs.push_back({first, entries.size()});
    return runs;
}

void StoredRun::Read(Document& doc, const int* indices, const StoredPlace* entries, size_t count) {
    Release();
    found.assign(count, false);
    int64_t low = INT64_MAX, high = 0, total = 0;
    for (size_t k = 0; k < count; ++k) {
        low = std::min<int64_t>(low, entries[k].offset);
        high = std::max<int64_t>(high, int64_t{entries[k].offset} + std::max(entries[k].size, 0));
        total += std::max(entries[k].size, 0);
    }
    // One span read is used only when the gaps hold no more bytes than the entries. Example: two
    // 100-byte entries at offsets 0 and 150 span 250 bytes, which is at most 2 × 200.
    if (count > 0 && high - low <= 2 * total && low >= 0) {
        spanSize = static_cast<size_t>(high - low);
        if (pool != nullptr) {
            span = pool->Take(spanSize, spanCapacity);
        } else {
            span.reset(new (std::nothrow) uint8_t[spanSize]);
            spanCapacity = spanSize;
        }
        if (!span || !doc.ReadSpanQuietly(low, span.get(), spanSize)) Release();
    }
    if (span) {
        for (size_t k = 0; k < count; ++k) {
            where.push_back({static_cast<size_t>(entries[k].offset - low),
                             static_cast<size_t>(std::max(entries[k].size, 0))});
        }
        found.assign(count, true);
        return;
    }
    own.resize(count);
    for (size_t k = 0; k < count; ++k) {
        found[k] = doc.ReadEntryBytesQuietly(indices[k], own[k]);
        ownBytes += own[k].size();
    }
}

std::string_view StoredRun::Bytes(size_t k) const {
    if (!own.empty()) return {reinterpret_cast<const char*>(own[k].data()), own[k].size()};
    return {reinterpret_cast<const char*>(span.get()) + where[k].first, where[k].second};
}

void StoredRun::Release() {
    // A pooled span goes back with the capacity it was taken with, not spanSize, so Take's best
    // fit sees its true size.
    if (pool != nullptr && span) pool->Give(std::move(span), spanCapacity);
    span.reset();
    spanSize = spanCapacity = 0;
    own = std::vector<std::vector<uint8_t>>();
    where = std::vector<std::pair<size_t, size_t>>();
    found = std::vector<bool>();
    ownBytes = 0;
}

std::unique_ptr<uint8_t[]> SpanPool::Take(size_t n, size_t& capacity) {
    {
        const std::lock_guard<std::mutex> hold(lock);
        // The smallest that serves, so the large stay for large entries.
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->second >= n && (best == kept.end() || it->second < best->second)) best = it;
        }
        if (best != kept.end()) {
            capacity = best->second;
            std::unique_ptr<uint8_t[]> buffer = std::move(best->first);
            kept.erase(best);
            return buffer;
        }
    }
    // Room for a run of the usual size, so that the buffer serves again, and
    // in powers of two, so that a few sizes serve every large entry.
    capacity = std::bit_ceil(std::max<size_t>(n, size_t{2} << 20));
    // Allocated outside the lock. When the allocation fails, the pointer is null while capacity is
    // still set. Example: n = 3 MiB gives 4 MiB, and any n up to 2 MiB gets 2 MiB.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[capacity]);
}

void SpanPool::Give(std::unique_ptr<uint8_t[]> buffer, size_t capacity) {
    const std::lock_guard<std::mutex> hold(lock);
    // Once `most` buffers are kept, a further one is freed here as its unique_ptr goes out of
    // scope.
    if (kept.size() < most) kept.emplace_back(std::move(buffer), capacity);
}
