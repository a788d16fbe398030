#include "document/entry_bytes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "codec/codec10fb.h"
#include "paths/name_text.h"

Result UnpackStored(const EntryInfo& entry, std::vector<uint8_t>& data) {
    if (entry.unpackedSize <= 0 || Decompress10FB(data)) return {};
    return {Failure::Damaged, "Error while decompressing " + NameToUtf8(entry.name)};
}

Result UnpackStored(const EntryInfo& entry, std::string_view& data, std::vector<uint8_t>& room) {
    if (entry.unpackedSize <= 0) return {};
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());
    const auto declared = static_cast<size_t>(Get10FBSize(in, data.size()));
    if (room.size() < declared + k10FBDecodeSlack) room.resize(declared + k10FBDecodeSlack);
    if (declared == 0 || !Decompress10FBInto(in, data.size(), room.data(), room.size()))
        return {Failure::Damaged, "Error while decompressing " + NameToUtf8(entry.name)};
    data = {reinterpret_cast<const char*>(room.data()), declared};
    return {};
}

std::vector<std::pair<size_t, size_t>> RunsOf(const std::vector<EntryInfo>& entries,
                                              int64_t runBytes) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t first = 0;
    int64_t bytes = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
        const int64_t size = std::max(entries[k].size, 0);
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

void StoredRun::Read(Document& doc, const int* indices, const EntryInfo* entries, size_t count) {
    Release();
    found.assign(count, false);
    int64_t low = INT64_MAX, high = 0, total = 0;
    for (size_t k = 0; k < count; ++k) {
        low = std::min<int64_t>(low, entries[k].offset);
        high = std::max<int64_t>(high, int64_t{entries[k].offset} + std::max(entries[k].size, 0));
        total += std::max(entries[k].size, 0);
    }
    if (count > 1 && high - low <= 2 * total && low >= 0) {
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
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->second < n) continue;
            capacity = it->second;
            std::unique_ptr<uint8_t[]> buffer = std::move(it->first);
            kept.erase(it);
            return buffer;
        }
    }
    // Room for a run of the usual size, so that the buffer serves again.
    capacity = std::max<size_t>(n, size_t{2} << 20);
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[capacity]);
}

void SpanPool::Give(std::unique_ptr<uint8_t[]> buffer, size_t capacity) {
    const std::lock_guard<std::mutex> hold(lock);
    if (kept.size() < most) kept.emplace_back(std::move(buffer), capacity);
}
