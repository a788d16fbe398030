#include "document/natural_order.h"

#include "archive/big_format.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string NaturalKey(std::string_view name) {
    std::string key;
    key.reserve(name.size() + 8);
    for (size_t i = 0; i < name.size();) {
        if (!IsDigit(name[i])) {
            key.push_back(
                static_cast<char>(bigformat::FoldAscii(static_cast<unsigned char>(name[i]))));
            ++i;
            continue;
        }
        size_t end = i;
        while (end < name.size() && IsDigit(name[end])) ++end;
        // Leading zeros say nothing of the value; one digit stays.
        while (i + 1 < end && name[i] == '0') ++i;
        // A run is '0' (where a digit sorts among the other characters),
        // its length (more digits, a larger number), then its digits. Every
        // '0' of a key starts a run, so runs only ever meet runs here.
        key.push_back('0');
        key.push_back(static_cast<char>(end - i));
        key.append(name.substr(i, end - i));
        i = end;
    }
    return key;
}
