// Decoding arbitrary bytes: never out of bounds, and always the answer of a
// plain byte-by-byte decoder (which reads every byte with a bounds check).
#include <cstdlib>
#include <optional>
#include <vector>

#include "codec/codec10fb.h"

namespace {

std::optional<std::vector<uint8_t>> Plain(const std::vector<uint8_t>& in) {
    if (in.size() < 5 || in[0] != 0x10 || in[1] != 0xFB) return std::nullopt;
    const size_t declared = (size_t{in[2]} << 16) | (size_t{in[3]} << 8) | in[4];
    if (declared == 0) return std::nullopt;
    std::vector<uint8_t> out;
    size_t pos = 5;
    auto literals = [&](size_t n) {
        for (; n > 0; --n) {
            if (pos >= in.size() || out.size() >= declared) return false;
            out.push_back(in[pos++]);
        }
        return true;
    };
    auto copy = [&](size_t offset, size_t n) {
        for (; n > 0; --n) {
            if (offset > out.size() || out.size() >= declared) return false;
            out.push_back(out[out.size() - offset]);
        }
        return true;
    };
    auto need = [&](size_t n) { return in.size() - pos >= n; };
    while (pos < in.size()) {
        const size_t b0 = in[pos++];
        if (b0 < 0x80) {
            if (!need(1)) return std::nullopt;
            const size_t b1 = in[pos++];
            if (!literals(b0 & 3) || !copy(((b0 & 0x60) << 3) + b1 + 1, ((b0 >> 2) & 7) + 3))
                return std::nullopt;
        } else if (b0 < 0xC0) {
            if (!need(2)) return std::nullopt;
            const size_t b1 = in[pos++], b2 = in[pos++];
            if (!literals(b1 >> 6) || !copy(((b1 & 0x3F) << 8) + b2 + 1, (b0 & 0x3F) + 4))
                return std::nullopt;
        } else if (b0 < 0xE0) {
            if (!need(3)) return std::nullopt;
            const size_t b1 = in[pos++], b2 = in[pos++], b3 = in[pos++];
            if (!literals(b0 & 3) ||
                !copy(((b0 & 0x10) << 12) + (b1 << 8) + b2 + 1, ((b0 & 0x0C) << 6) + b3 + 5))
                return std::nullopt;
        } else if (b0 < 0xFC) {
            if (!literals(((b0 & 0x1F) + 1) * 4)) return std::nullopt;
        } else {
            if (out.size() == declared) break;
            if (!literals(b0 & 3)) return std::nullopt;
            break;
        }
    }
    if (out.size() != declared) return std::nullopt;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const std::vector<uint8_t> input = bytes;
    const bool ok = Decompress10FB(bytes);
    const auto expected = Plain(input);
    if (ok != expected.has_value()) std::abort();
    if (ok ? bytes != *expected : bytes != input) std::abort();
    return 0;
}
