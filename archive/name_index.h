#pragma once

// Directory positions by name without regard to ASCII case: an open-addressing
// table with one slot per folded name, whose positions are chained in
// directory order. Laid in one pass over the directory and kept while entries
// are added, renamed or taken back; many entries of one name cost one slot
// and a chain, so laying the table stays linear however the names repeat.
// Every method takes `nameOf(pos)`, the name at a position, so the table
// holds no copies of the names.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class NameIndex {
public:
    bool IsValid() const { return !table.empty(); }
    void Clear();

    // Positions 0 to count - 1.
    template <class NameOf>
    void Build(size_t count, NameOf nameOf) {
        Reset(count);
        for (size_t pos = 0; pos < count; ++pos) Add(static_cast<uint32_t>(pos), nameOf);
    }
    // Position `pos` now has a name (a new entry, or after a rename).
    template <class NameOf>
    void Add(uint32_t pos, NameOf nameOf);
    // Position `pos`, still named as it was, is about to lose its name.
    template <class NameOf>
    void Remove(uint32_t pos, NameOf nameOf);

    // Calls `visit(pos)` for the positions whose names equal `name` without
    // regard to case, in directory order, until it returns false.
    template <class NameOf, class Visit>
    void Candidates(std::string_view name, NameOf nameOf, Visit visit) const {
        if (table.empty()) return;
        const size_t at = Find(name, nameOf);
        for (uint32_t pos = table[at].head; pos != kNone && visit(pos); pos = next[pos]) {
        }
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Slot {
        uint32_t hash = 0;
        uint32_t head = kNone;  // a slot whose positions are all gone matches nothing
        uint32_t tail = kNone;
        bool used = false;
    };
    static uint32_t Hash(std::string_view name);
    static bool SameName(std::string_view a, std::string_view b);
    void Reset(size_t count);
    // Lays the table anew without the slots that match nothing, twice as
    // large when it holds many names.
    void Grow();

    // The slot of `name`, or the free slot where it would go.
    template <class NameOf>
    size_t Find(std::string_view name, NameOf nameOf) const {
        const uint32_t hash = Hash(name);
        size_t at = hash & mask;
        for (; table[at].used; at = (at + 1) & mask) {
            const Slot& slot = table[at];
            if (slot.hash == hash && slot.head != kNone && SameName(nameOf(slot.head), name))
                return at;
        }
        return at;
    }

    std::vector<Slot> table;
    std::vector<uint32_t> next;  // by position: the next position of the same name
    size_t mask = 0;
    size_t used = 0;  // slots in use, those that match nothing included
};

template <class NameOf>
void NameIndex::Add(uint32_t pos, NameOf nameOf) {
    if (table.empty()) return;
    if (2 * (used + 1) > table.size()) Grow();
    if (next.size() <= pos) next.resize(pos + 1, kNone);
    const std::string_view name = nameOf(pos);
    Slot& slot = table[Find(name, nameOf)];
    next[pos] = kNone;
    if (!slot.used) {
        slot = {Hash(name), pos, pos, true};
        ++used;
    } else if (pos > slot.tail) {
        next[slot.tail] = pos;
        slot.tail = pos;
    } else if (pos < slot.head) {
        next[pos] = slot.head;
        slot.head = pos;
    } else {
        uint32_t before = slot.head;
        while (next[before] < pos) before = next[before];
        next[pos] = next[before];
        next[before] = pos;
    }
}

template <class NameOf>
void NameIndex::Remove(uint32_t pos, NameOf nameOf) {
    if (table.empty()) return;
    Slot& slot = table[Find(nameOf(pos), nameOf)];
    if (!slot.used) return;
    if (slot.head == pos) {
        slot.head = next[pos];
        if (slot.head == kNone) slot.tail = kNone;
        return;
    }
    uint32_t before = slot.head;
    while (before != kNone && next[before] != pos) before = next[before];
    if (before == kNone) return;
    next[before] = next[pos];
    if (slot.tail == pos) slot.tail = before;
}
