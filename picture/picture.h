#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pictures decoded from an entry's bytes for the preview, with nothing but
// the standard library, so that each decoder can be fuzzed on its own. A
// decoder reads only the bytes it is given and allocates no more pixels than
// those bytes can fill.
namespace picture {

// Rows from the top, each pixel 0xAARRGGBB (straight alpha).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// What a decoder made of the data: a picture and the words for its format
// ("DDS BC1 (DXT1), 9 mip levels"), or, for a kind it knows but does not
// draw, `problem` says what the data are.
struct Decoded {
    Image image;
    std::string format;
    std::string problem;
    bool HasImage() const { return image.width > 0 && problem.empty(); }
};

// Sides and pixel counts beyond these are refused before any allocation.
inline constexpr int kMaxSide = 16384;
inline constexpr int64_t kMaxPixels = int64_t{64} << 20;

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Little-endian reads; the caller has checked the bounds.
inline uint32_t Le16(const uint8_t* p) {
    return p[0] | (uint32_t{p[1]} << 8);
}
inline uint32_t Le32(const uint8_t* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}

}  // namespace picture
