#pragma once

// An entry's name as the directory holds it: its bytes in one block of their
// exact size behind a single pointer, and no block at all for an empty name.
// A std::string would take 32 bytes per entry before any name and keep
// spare capacity; a directory of millions of records pays that millions of
// times. Reads as a std::string_view and converts to a std::string.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

class EntryName {
public:
    EntryName() = default;
    EntryName(std::string_view text) { Assign(text); }
    EntryName(const std::string& text) : EntryName(std::string_view(text)) {}
    EntryName(const char* text) : EntryName(std::string_view(text)) {}
    EntryName(const EntryName& other) : EntryName(other.View()) {}
    EntryName(EntryName&& other) noexcept : block(other.block) { other.block = nullptr; }
    EntryName& operator=(const EntryName& other) {
        if (this != &other) Assign(other.View());
        return *this;
    }
    EntryName& operator=(EntryName&& other) noexcept {
        std::swap(block, other.block);
        return *this;
    }
    ~EntryName() { delete[] block; }

    std::string_view View() const {
        return block == nullptr ? std::string_view()
                                : std::string_view(block + kLengthBytes, size());
    }
    operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }
    std::string str() const { return std::string(View()); }

    size_t size() const {
        uint32_t length = 0;
        if (block != nullptr) std::memcpy(&length, block, sizeof length);
        return length;
    }
    bool empty() const { return block == nullptr; }
    const char* data() const { return c_str(); }
    // NUL-terminated, as a std::string's.
    const char* c_str() const { return block == nullptr ? "" : block + kLengthBytes; }
    const char* begin() const { return c_str(); }
    const char* end() const { return c_str() + size(); }
    char operator[](size_t i) const { return c_str()[i]; }

    friend bool operator==(const EntryName& a, const EntryName& b) { return a.View() == b.View(); }
    friend bool operator==(const EntryName& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const EntryName& a, const std::string& b) { return a.View() == b; }
    friend bool operator==(const EntryName& a, const char* b) { return a.View() == b; }
    friend std::strong_ordering operator<=>(const EntryName& a, const EntryName& b) {
        return a.View() <=> b.View();
    }
    friend std::string operator+(const EntryName& a, std::string_view b) {
        return std::string(a.View()).append(b);
    }
    friend std::string operator+(std::string_view a, const EntryName& b) {
        return std::string(a).append(b.View());
    }

private:
    static constexpr size_t kLengthBytes = sizeof(uint32_t);
    void Assign(std::string_view text);

    char* block = nullptr;  // the length, the bytes, a NUL
};

std::ostream& operator<<(std::ostream& out, const EntryName& name);
