#include "archive/name_index.h"

#include "archive/big_format.h"

uint32_t NameIndex::Hash(const std::string& name) {
    // FNV-1a over the folded bytes.
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= bigformat::FoldAscii(static_cast<unsigned char>(c));
        hash *= 16777619u;
    }
    return hash;
}

void NameIndex::Reset(size_t count) {
    size_t size = 16;
    while (size < 2 * count + 2) size *= 2;
    table.assign(size, {0, kEmpty});
    mask = size - 1;
    used = 0;
}

void NameIndex::Clear() {
    table.clear();
    table.shrink_to_fit();
    mask = 0;
    used = 0;
}

void NameIndex::Place(uint32_t hash, uint32_t pos) {
    size_t at = hash & mask;
    while (table[at].pos != kEmpty) at = (at + 1) & mask;
    table[at] = {hash, pos};
    ++used;
}

void NameIndex::Grow() {
    std::vector<Slot> old;
    old.swap(table);
    table.assign(old.size() * 2, {0, kEmpty});
    mask = table.size() - 1;
    used = 0;
    for (const Slot& slot : old)
        if (slot.pos != kEmpty && slot.pos != kRemoved) Place(slot.hash, slot.pos);
}

void NameIndex::Add(uint32_t pos, const std::string& name) {
    if (table.empty()) return;
    if (2 * (used + 1) > table.size()) Grow();
    Place(Hash(name), pos);
}

void NameIndex::Remove(uint32_t pos, const std::string& name) {
    if (table.empty()) return;
    const uint32_t hash = Hash(name);
    for (size_t at = hash & mask; table[at].pos != kEmpty; at = (at + 1) & mask) {
        if (table[at].pos == pos) {
            table[at].pos = kRemoved;
            return;
        }
    }
}
