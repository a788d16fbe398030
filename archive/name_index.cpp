/*
 * Hashes and compares names after folding ASCII case, so case variants share one slot, and sizes,
 * empties and relays the probe table.
 */
#include "archive/name_index.h"

#include "archive/big_format.h"

uint32_t NameIndex::Hash(std::string_view name) {
    // FNV-1a over the folded bytes.
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        // Folding here keeps the hash consistent with SameName's case-blind test.
        hash ^= bigformat::FoldAscii(static_cast<unsigned char>(c));
        hash *= 16777619u;
    }
    return hash;
}

bool NameIndex::SameName(std::string_view a, std::string_view b) {
    return bigformat::EqualsIgnoringAsciiCase(a, b);
}

void NameIndex::Reset(size_t count) {
    // Smallest power of two, from 16, at least 2 * count + 2: count 10 gives 32.
    size_t size = 16;
    while (size < 2 * count + 2) size *= 2;
    table.assign(size, Slot{});
    next.assign(count, kNone);
    mask = size - 1;
    used = 0;
}

void NameIndex::Clear() {
    table = std::vector<Slot>();
    next = std::vector<uint32_t>();
    mask = 0;
    used = 0;
}

void NameIndex::Grow() {
    std::vector<Slot> old;
    old.swap(table);
    size_t live = 0;
    for (const Slot& slot : old) live += slot.used && slot.head != kNone ? 1 : 0;
    // Doubles only when live slots reach a quarter: of 32, 8 live gives 64, 7 keeps 32.
    const size_t size = 4 * (live + 1) > old.size() ? 2 * old.size() : old.size();
    table.assign(size, Slot{});
    mask = size - 1;
    used = 0;
    for (const Slot& slot : old) {
        if (!slot.used || slot.head == kNone) continue;
        size_t at = slot.hash & mask;
        while (table[at].used) at = (at + 1) & mask;
        table[at] = slot;
        ++used;
    }
}
