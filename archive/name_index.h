#pragma once

// Directory positions by name without regard to ASCII case: an open-addressing
// table of (hash, position), laid in one pass over the directory and kept
// while entries are added or renamed. A lookup walks the probe run of the
// name's hash and checks each candidate's name, so it is as exact as the
// plain search it stands in for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class NameIndex {
public:
    // Positions 0 to count - 1, `nameOf(pos)` naming each.
    template <class NameOf>
    void Build(size_t count, NameOf nameOf) {
        Reset(count);
        for (size_t pos = 0; pos < count; ++pos)
            Place(Hash(nameOf(pos)), static_cast<uint32_t>(pos));
    }
    void Clear();
    bool IsValid() const { return !table.empty(); }

    // Position `pos`, named `name`, was added or lost.
    void Add(uint32_t pos, const std::string& name);
    void Remove(uint32_t pos, const std::string& name);

    // Calls `visit(pos)` for every position whose name may equal `name`
    // without regard to case, in no particular order.
    template <class Visit>
    void Candidates(const std::string& name, Visit visit) const {
        if (table.empty()) return;
        const uint32_t hash = Hash(name);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = table[at];
            if (slot.pos == kEmpty) return;
            if (slot.pos != kRemoved && slot.hash == hash) visit(slot.pos);
        }
    }

    static uint32_t Hash(const std::string& name);

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    static constexpr uint32_t kRemoved = UINT32_MAX - 1;
    struct Slot {
        uint32_t hash;
        uint32_t pos;
    };
    void Reset(size_t count);
    void Place(uint32_t hash, uint32_t pos);
    // Lays the table anew at twice its size when it fills up.
    void Grow();

    std::vector<Slot> table;
    size_t mask = 0;
    size_t used = 0;  // table that are not empty, removed ones included
};
