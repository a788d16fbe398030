/*
 * Decodes the first surface of a DDS file into an Image. DecodeDds reads the fixed header and
 * settles on either one of three block kinds or an uncompressed layout described by bit masks. It
 * then checks the size limits and that the data hold the whole first surface, and only after that
 * allocates pixels. Block data go to DecodeBlocks, which builds each 4x4 block's colours with
 * Colours and, for BC3, its alpha values with Alphas; uncompressed pixels are widened channel by
 * channel through Channel. Each refusal returns with `problem` set and `format` empty.
 */
#include "picture/dds.h"

#include <array>
#include <bit>
#include <cstring>

namespace picture {

namespace {

constexpr size_t kHeaderEnd = 128;  // "DDS " and the 124-byte header
// The DX10 header adds 20 bytes after the standard one, so pixel data then begin at byte 148.
constexpr size_t kDx10End = kHeaderEnd + 20;

// The pixel format's flags.
constexpr uint32_t kAlphaPixels = 0x1;
constexpr uint32_t kAlphaOnly = 0x2;
constexpr uint32_t kFourCc = 0x4;
constexpr uint32_t kRgb = 0x40;
constexpr uint32_t kLuminance = 0x20000;

constexpr uint32_t kCubeMap = 0x200;  // caps2

// A BC1 block is 8 bytes of colour; BC2 and BC3 blocks put 8 bytes of alpha before such a colour
// block.
enum class Block { Bc1, Bc2, Bc3 };

// Packs the four letters little-endian, as they lie in the file, so the result compares directly
// with a header word; the literal's terminator is not read.
uint32_t FourCc(const char (&code)[5]) {
    return Le32(reinterpret_cast<const uint8_t*>(code));
}

// One channel of an uncompressed pixel, widened to 8 bits.
struct Channel {
    // `shift` is the mask's lowest set bit and `max` the channel's largest value after shifting;
    // for example mask 0xF800 gives shift 11 and max 31. `max` is computed from `shift`, which is
    // initialised first only because it is declared first.
    explicit Channel(uint32_t bits)
        : mask(bits), shift(bits ? std::countr_zero(bits) : 0), max(bits >> shift) {}
    uint32_t operator()(uint32_t pixel) const {
        if (max == 0) return 0;
        const uint64_t v = (pixel & mask) >> shift;
        // A rounded rescale to 0 to 255; value 16 of max 31 gives (16*255+15)/31 = 132. A zero
        // mask returns 0 instead of dividing by zero.
        return static_cast<uint32_t>((v * 255 + max / 2) / max);
    }
    uint32_t mask;
    int shift;
    uint64_t max;
};

// A BC colour block's four colours; `opaque` forces the four-colour mode,
// as BC2 and BC3 use it whatever the order of the end points.
std::array<uint32_t, 4> Colours(const uint8_t* block, bool opaque) {
    // The two 16-bit RGB565 end points, which are also compared as plain numbers below.
    const uint32_t c0 = Le16(block), c1 = Le16(block + 2);
    // Each channel to the nearest 8-bit value, as the formats define it.
    auto expand = [](uint32_t c, uint32_t rgb[3]) {
        rgb[0] = ((c >> 11) * 255 + 15) / 31;
        rgb[1] = (((c >> 5) & 63) * 255 + 31) / 63;
        rgb[2] = ((c & 31) * 255 + 15) / 31;
    };
    uint32_t a[3], b[3];
    expand(c0, a);
    expand(c1, b);
    auto mix = [&](uint32_t wa, uint32_t wb, uint32_t sum) {
        return Argb(255, (wa * a[0] + wb * b[0]) / sum, (wa * a[1] + wb * b[1]) / sum,
                    (wa * a[2] + wb * b[2]) / sum);
    };
    // Entries 0 and 1 are the end points themselves.
    std::array<uint32_t, 4> colours = {mix(1, 0, 1), mix(0, 1, 1), 0, 0};
    // c0 > c1 gives two blends at thirds; otherwise BC1 gets the midpoint and transparent black.
    if (opaque || c0 > c1) {
        colours[2] = mix(2, 1, 3);
        colours[3] = mix(1, 2, 3);
    } else {
        colours[2] = mix(1, 1, 2);
        colours[3] = 0;  // transparent black
    }
    return colours;
}

// A BC3 alpha block's eight values.
std::array<uint32_t, 8> Alphas(const uint8_t* block) {
    const uint32_t a0 = block[0], a1 = block[1];
    std::array<uint32_t, 8> alphas = {a0, a1};
    // For example a0 = 255 and a1 = 0 take this branch, and alphas[2] = 6*255/7 = 218.
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i) alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (uint32_t i = 1; i <= 4; ++i) alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    return alphas;
}

// Walks the blocks row by row, with `at` advancing one block each time; DecodeDds has already
// checked that ((w+3)/4)*((h+3)/4) blocks are present.
void DecodeBlocks(const uint8_t* at, Block kind, Image& image) {
    const size_t blockBytes = kind == Block::Bc1 ? 8 : 16;
    for (int by = 0; by < image.height; by += 4) {
        for (int bx = 0; bx < image.width; bx += 4, at += blockBytes) {
            const uint8_t* colourBlock = kind == Block::Bc1 ? at : at + 8;
            const auto colours = Colours(colourBlock, kind != Block::Bc1);
            // Sixteen 2-bit colour indices; pixel p uses bits 2p and 2p+1.
            const uint32_t indices = Le32(colourBlock + 4);
            std::array<uint32_t, 8> alphas{};
            uint64_t alphaBits = 0;
            if (kind != Block::Bc1) {
                uint64_t bits = 0;
                // The 8 alpha bytes are read little-endian into one word. BC2 uses it as sixteen
                // 4-bit alphas, while BC3 drops its two end-point bytes, leaving sixteen 3-bit
                // indices.
                for (int i = 7; i >= 0; --i) bits = (bits << 8) | at[i];
                alphaBits = bits;
                if (kind == Block::Bc3) {
                    alphas = Alphas(at);
                    alphaBits >>= 16;
                }
            }
            for (int p = 0; p < 16; ++p) {
                const int x = bx + p % 4, y = by + p / 4;
                // Blocks along a right or bottom edge whose side is not a multiple of 4 hang over
                // it, and those pixels are skipped.
                if (x >= image.width || y >= image.height) continue;
                uint32_t pixel = colours[(indices >> (2 * p)) & 3];
                if (kind == Block::Bc2) {
                    // Multiplying by 17 widens 4 bits to 8, so 15 becomes 255.
                    pixel = (pixel & 0xFFFFFF) | ((((alphaBits >> (4 * p)) & 15) * 17) << 24);
                } else if (kind == Block::Bc3) {
                    pixel = (pixel & 0xFFFFFF) | (alphas[(alphaBits >> (3 * p)) & 7] << 24);
                }
                image.pixels[static_cast<size_t>(y) * image.width + x] = pixel;
            }
        }
    }
}

// The words for a four-character code: its letters, or its number for
// the formats that Direct3D numbers.
std::string CodeName(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        // A code with any byte outside printable ASCII is shown as a decimal number instead of
        // letters.
        if (c < 0x20 || c > 0x7E) return "D3DFMT " + std::to_string(code);
        text += c;
    }
    return text;
}

}  // namespace

bool IsDds(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

Decoded DecodeDds(const uint8_t* data, size_t size) {
    Decoded out;
    // The word at offset 4 is the header's own size field.
    if (!IsDds(data, size) || size < kHeaderEnd || Le32(data + 4) != 124) {
        out.problem = "Not a DDS picture";
        return out;
    }
    // The header stores the height before the width.
    const uint32_t height = Le32(data + 12), width = Le32(data + 16);
    const uint32_t mips = Le32(data + 28);
    const uint32_t flags = Le32(data + 80), code = Le32(data + 84), bits = Le32(data + 88);
    const uint32_t masks[4] = {Le32(data + 92), Le32(data + 96), Le32(data + 100),
                               Le32(data + 104)};
    const uint32_t caps2 = Le32(data + 112);
    size_t start = kHeaderEnd;

    // What the pixel format is: a block kind, or uncompressed by masks.
    bool blocks = false;
    Block kind = Block::Bc1;
    if (flags & kFourCc) {
        uint32_t format = code;
        // The DXGI format word follows the standard header. Each group of values accepted below
        // becomes the matching DXT code, so a single path handles both headers.
        if (code == FourCc("DX10")) {
            if (size < kDx10End) {
                out.problem = "DDS picture cut short";
                return out;
            }
            start = kDx10End;
            const uint32_t dxgi = Le32(data + kHeaderEnd);
            switch (dxgi) {
                case 70:
                case 71:
                case 72:
                    format = FourCc("DXT1");
                    break;
                case 73:
                case 74:
                case 75:
                    format = FourCc("DXT3");
                    break;
                case 76:
                case 77:
                case 78:
                    format = FourCc("DXT5");
                    break;
                default:
                    out.problem =
                        "DDS with DXGI format " + std::to_string(dxgi) + ", which is not previewed";
                    return out;
            }
        }
        blocks = true;
        if (format == FourCc("DXT1")) {
            kind = Block::Bc1;
            out.format = "DDS BC1 (DXT1)";
        } else if (format == FourCc("DXT3")) {
            kind = Block::Bc2;
            out.format = "DDS BC2 (DXT3)";
        } else if (format == FourCc("DXT5")) {
            kind = Block::Bc3;
            out.format = "DDS BC3 (DXT5)";
        } else {
            out.problem = "DDS with format " + CodeName(format) + ", which is not previewed";
            return out;
        }
    } else if ((flags & (kRgb | kLuminance)) &&
               (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        // Alpha counts only when the flag is set and an alpha mask is present.
        const bool alpha = (flags & kAlphaPixels) && masks[3] != 0;
        out.format = "DDS " +
                     std::string(flags & kRgb ? (alpha ? "RGBA" : "RGB")
                                              : (alpha ? "luminance and alpha" : "luminance")) +
                     " " + std::to_string(bits) + "-bit";
    } else {
        out.problem = flags & kAlphaOnly ? "DDS alpha-only picture, which is not previewed"
                                         : "DDS with a pixel format that is not previewed";
        return out;
    }
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        out.problem = "DDS picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels, which is not previewed";
        out.format.clear();
        return out;
    }
    // Added only after the size check, since refusals leave `format` empty.
    if (mips > 1) out.format += ", " + std::to_string(mips) + " mip levels";
    if (caps2 & kCubeMap) out.format += ", cube map (first face)";

    // The first surface must lie within the data before anything is made.
    const uint64_t w = width, h = height;
    // Computed in 64 bits; for example a 5x3 BC1 picture needs 2*1 blocks of 8 bytes, which is 16,
    // and a 5x3 24-bit picture needs 45. `size - start` cannot wrap, because `start` was checked
    // against `size` above.
    const uint64_t need =
        blocks ? ((w + 3) / 4) * ((h + 3) / 4) * (kind == Block::Bc1 ? 8 : 16) : w * h * (bits / 8);
    if (w * h > static_cast<uint64_t>(kMaxPixels) || size - start < need) {
        out.problem = "DDS picture cut short";
        out.format.clear();
        return out;
    }
    out.image.width = static_cast<int>(width);
    out.image.height = static_cast<int>(height);
    out.image.pixels.assign(static_cast<size_t>(w * h), 0);
    const uint8_t* at = data + start;
    if (blocks) {
        DecodeBlocks(at, kind, out.image);
        return out;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const Channel alpha((flags & kAlphaPixels) ? masks[3] : 0);
    // A luminance picture takes its grey value from the first mask.
    const bool luminance = !(flags & kRgb);
    const size_t bytes = bits / 8;
    for (size_t i = 0; i < w * h; ++i, at += bytes) {
        uint32_t pixel = 0;
        // Assembles 1 to 4 bytes little-endian.
        for (size_t k = 0; k < bytes; ++k) pixel |= uint32_t{at[k]} << (8 * k);
        // Without an alpha mask each pixel is opaque.
        const uint32_t a = alpha.mask ? alpha(pixel) : 255;
        if (luminance) {
            const uint32_t l = red(pixel);
            out.image.pixels[i] = Argb(a, l, l, l);
        } else {
            out.image.pixels[i] = Argb(a, red(pixel), green(pixel), blue(pixel));
        }
    }
    return out;
}

}  // namespace picture
