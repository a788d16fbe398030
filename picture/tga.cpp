/*
 * Decodes colour-mapped, true-colour and grey TGA pictures, raw or run-length encoded. DecodeTga
 * checks the header and reads any colour map into a palette through Pixel. It then makes sure the
 * remaining data could fill the picture before allocating it. Packets or raw pixels are read in
 * turn, and `put` places each one according to the header's orientation bits. `problem` is set to
 * the not-a-TGA message first and cleared only on success, so every early return reports it.
 */
#include "picture/tga.h"

namespace picture {

namespace {

constexpr size_t kHeaderSize = 18;

// One pixel of `bytes` bytes as ARGB. 16-bit pixels are ARRRRRGGGGGBBBBB;
// their top bit and a 32-bit pixel's fourth byte are alpha only when the
// header says the picture has alpha bits.
uint32_t Pixel(const uint8_t* p, int bytes, bool alpha, const std::vector<uint32_t>* palette) {
    switch (bytes) {
        case 1:
            // An index past the end of the palette gives transparent black.
            if (palette != nullptr) return p[0] < palette->size() ? (*palette)[p[0]] : 0;
            return Argb(255, p[0], p[0], p[0]);
        case 2: {
            const uint32_t v = Le16(p);
            // `five` widens 5 bits to 8 by repeating the top bits: 31 becomes 255 and 16 becomes
            // 132.
            auto five = [](uint32_t x) { return (x << 3) | (x >> 2); };
            // With alpha, a clear top bit means fully transparent; without it, the bit is ignored.
            const uint32_t a = alpha && !(v & 0x8000) ? 0 : 255;
            return Argb(a, five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
        }
        case 3:
            return Argb(255, p[2], p[1], p[0]);
        default:
            // Reached with 4-byte pixels, which lie in the order blue, green, red, alpha.
            return Argb(alpha ? p[3] : 255, p[2], p[1], p[0]);
    }
}

}  // namespace

Decoded DecodeTga(const uint8_t* h, size_t size) {
    Decoded out;
    out.problem = "Not a TGA picture";
    if (size < kHeaderSize) return out;
    const int idLength = h[0], mapType = h[1], type = h[2];
    const int mapFirst = static_cast<int>(Le16(h + 3)), mapLength = static_cast<int>(Le16(h + 5));
    const int mapBits = h[7];
    const int width = static_cast<int>(Le16(h + 12)), height = static_cast<int>(Le16(h + 14));
    const int bits = h[16], descriptor = h[17];
    const bool rle = type >= 9;
    // Types 9 to 11 are the run-length forms of types 1 to 3.
    const int kind = rle ? type - 8 : type;  // 1 colour-mapped, 2 true colour, 3 grey
    const bool mapped = kind == 1;
    // True colour takes 16, 24 or 32 bits; mapped and grey pixels are single bytes, indices or
    // grey values.
    const bool depthFits =
        (kind == 2 && (bits == 16 || bits == 24 || bits == 32)) || (kind != 2 && bits == 8);
    if (kind < 1 || kind > 3 || !depthFits || mapType > 1 || (mapped && mapType != 1) ||
        width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return out;
    // Any nonzero attribute bits in the descriptor's low nibble turn on alpha, for pixels and for
    // palette entries alike.
    const bool alpha = (descriptor & 0x0F) != 0;
    // Passes over the image ID that follows the header.
    if (size < kHeaderSize + idLength) return out;
    const uint8_t* at = h + kHeaderSize + idLength;
    const uint8_t* end = h + size;

    std::vector<uint32_t> palette;
    if (mapType == 1) {  // a true-colour picture may carry one too: it is passed over
        const int entryBytes = (mapBits + 7) / 8;
        if (entryBytes < 2 || entryBytes > 4 || end - at < int64_t{mapLength} * entryBytes)
            return out;
        // Entries sit from `mapFirst` on, so lower indices stay 0; for example mapFirst 16 and
        // mapLength 240 give 256 entries.
        palette.resize(static_cast<size_t>(mapFirst + mapLength), 0);
        for (int i = 0; i < mapLength; ++i, at += entryBytes)
            palette[static_cast<size_t>(mapFirst + i)] = Pixel(at, entryBytes, alpha, nullptr);
    }

    const int bytes = bits / 8;
    const int64_t pixels = int64_t{width} * height;
    // Never more pixels than the data can hold: a packet gives at most 128.
    const int64_t least = rle ? (pixels + 127) / 128 * (1 + bytes) : pixels * bytes;
    if (pixels > kMaxPixels || end - at < least) return out;
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(pixels), 0);
    // Without these bits the rows are stored bottom-up, left to right.
    const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
    const std::vector<uint32_t>* colours = mapped ? &palette : nullptr;
    int64_t done = 0;
    auto put = [&](uint32_t colour) {
        // `done` counts pixels in file order, and `put` turns that count into the stored position.
        const int x = static_cast<int>(done % width), y = static_cast<int>(done / width);
        const int row = topDown ? y : height - 1 - y;
        image.pixels[static_cast<size_t>(row) * width + (rightToLeft ? width - 1 - x : x)] = colour;
        ++done;
    };
    while (done < pixels) {
        int count = 1;
        bool repeat = false;
        if (rle) {
            if (at >= end) return out;
            repeat = (*at & 0x80) != 0;
            // The top bit marks a run of one repeated pixel, and the low seven bits hold the count
            // minus one, so 0x83 repeats the next pixel 4 times.
            count = (*at++ & 0x7F) + 1;
        }
        // A run needs one pixel's bytes and a raw packet needs `count` pixels' worth; both are
        // checked before reading.
        if (end - at < int64_t{repeat ? 1 : count} * bytes) return out;
        // Stops a packet that would run past the picture's last pixel.
        for (int i = 0; i < count && done < pixels; ++i) {
            put(Pixel(at, bytes, alpha, colours));
            if (!repeat) at += bytes;
        }
        if (repeat) at += bytes;
    }
    // Indexed by kind, so the first entry is never used.
    static const char* const kKinds[] = {"", "colour-mapped", "true colour", "grey"};
    out.problem.clear();
    out.format = "TGA " + std::string(kKinds[kind]) + " " + std::to_string(bits) + "-bit" +
                 (rle ? ", run-length encoded" : "");
    out.image = std::move(image);
    return out;
}

}  // namespace picture
