/*
 * Builds an EntryName's block from a view: four length bytes, then the name's bytes, then a NUL.
 */
#include "archive/entry_name.h"

#include <ostream>

void EntryName::Assign(std::string_view text) {
    char* made = nullptr;
    if (!text.empty()) {
        const auto length = static_cast<uint32_t>(text.size());
        made = new char[kLengthBytes + text.size() + 1];
        std::memcpy(made, &length, sizeof length);
        std::memcpy(made + kLengthBytes, text.data(), text.size());
        made[kLengthBytes + text.size()] = '\0';
    }
    // The new block is filled before the old one is freed, so `text` may point into the old block.
    delete[] block;
    block = made;
}

std::ostream& operator<<(std::ostream& out, const EntryName& name) {
    return out << name.View();
}
