/*
 * Builds DDS files byte by byte and checks DecodeDds against independent formulas for what each
 * pixel must read back as. Dds writes the 128-byte header, plus a DX10 extension when a DXGI
 * format is given, followed by the pixel data. Widen and Argb give the expected pixels of
 * mask-based formats, and BlockColour and Bc3Alpha give the expected pixels of BC1 to BC3 blocks.
 * Random sizes and contents come from fixed seeds, so every run repeats the same cases. Further
 * checks cover cut-short files and the formats that are reported but not previewed.
 */
#include "picture/dds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// DDS pictures written here, pixel by pixel, against plain formulas for what
// each pixel must read back as.

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v little-endian at byte offset at; b must already be long enough.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The header's pixel-format fields, written at offsets 80, 84 and 88, then the red, green, blue
// and alpha masks.
struct Format {
    uint32_t flags = 0;
    uint32_t fourCc = 0;
    uint32_t bits = 0;
    uint32_t masks[4] = {};
};

// Copies four characters into a word, so the file holds them in reading order, as a FourCC is
// stored; text must have at least 4 bytes.
uint32_t Code(const char* text) {
    uint32_t v;
    std::memcpy(&v, text, 4);
    return v;
}

// The 128-byte header (and a DX10 header for `dxgi`), then `data`.
Bytes Dds(uint32_t width, uint32_t height, const Format& f, const Bytes& data, uint32_t mips = 1,
          int dxgi = -1) {
    Bytes b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    // 0x1007 marks caps, height, width and pixel format as present; 0x20000 adds the mip count
    // when there is more than one level.
    Put32(b, 8, 0x1007 | (mips > 1 ? 0x20000 : 0));
    Put32(b, 12, height);
    Put32(b, 16, width);
    Put32(b, 28, mips);
    // 32 is the size of the pixel-format structure, and 0x1000 at offset 108 is the texture caps
    // bit.
    Put32(b, 76, 32);
    Put32(b, 80, f.flags);
    Put32(b, 84, f.fourCc);
    Put32(b, 88, f.bits);
    for (int i = 0; i < 4; ++i) Put32(b, 92 + 4 * i, f.masks[i]);
    Put32(b, 108, 0x1000);
    if (dxgi >= 0) {
        Bytes dx10(20, 0);
        Put32(dx10, 0, static_cast<uint32_t>(dxgi));
        // DX10 extension: resource dimension 3 (2D texture) and array size 1, with misc flags left
        // 0.
        Put32(dx10, 4, 3);
        Put32(dx10, 12, 1);
        b.insert(b.end(), dx10.begin(), dx10.end());
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

picture::Decoded Decode(const Bytes& b) {
    return picture::DecodeDds(b.data(), b.size());
}

// A channel's value under its mask, as 8 bits: the nearest of 0 to 255.
uint32_t Widen(uint32_t pixel, uint32_t mask) {
    // A channel with no mask reads as 0; callers choose 255 for a missing alpha.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const double max = static_cast<double>(mask >> shift);
    return static_cast<uint32_t>(std::lround(((pixel & mask) >> shift) * 255.0 / max));
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

TEST(Dds, UncompressedPixelsReadBackByTheirMasks) {
    constexpr uint32_t kRgb = 0x40, kAlpha = 0x1, kLuminance = 0x20000;
    const struct {
        const char* name;
        Format format;
        const char* words;
    } kFormats[] = {
        {"A8R8G8B8",
         {kRgb | kAlpha, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
         "DDS RGBA 32-bit"},
        {"X8R8G8B8", {kRgb, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}}, "DDS RGB 32-bit"},
        {"A8B8G8R8",
         {kRgb | kAlpha, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
         "DDS RGBA 32-bit"},
        {"R8G8B8", {kRgb, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}}, "DDS RGB 24-bit"},
        {"R5G6B5", {kRgb, 0, 16, {0xF800, 0x7E0, 0x1F, 0}}, "DDS RGB 16-bit"},
        {"A1R5G5B5", {kRgb | kAlpha, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}}, "DDS RGBA 16-bit"},
        {"A4R4G4B4", {kRgb | kAlpha, 0, 16, {0xF00, 0xF0, 0xF, 0xF000}}, "DDS RGBA 16-bit"},
        {"L8", {kLuminance, 0, 8, {0xFF, 0, 0, 0}}, "DDS luminance 8-bit"},
        {"A8L8",
         {kLuminance | kAlpha, 0, 16, {0xFF, 0, 0, 0xFF00}},
         "DDS luminance and alpha 16-bit"},
        {"L16", {kLuminance, 0, 16, {0xFFFF, 0, 0, 0}}, "DDS luminance 16-bit"},
    };
    std::mt19937 rng(7);
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        // Widths of 1 to 9 and heights of 1 to 7 give odd row lengths.
        const uint32_t width = 1 + rng() % 9, height = 1 + rng() % 7;
        const uint32_t bytes = f.format.bits / 8;
        Bytes data;
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < width * height; ++i) {
            const uint32_t v = rng();
            for (uint32_t k = 0; k < bytes; ++k) data.push_back(static_cast<uint8_t>(v >> (8 * k)));
            // A full 32-bit value is kept whole because shifting 1u by 32 is undefined; narrower
            // pixels keep only their low bytes.
            values.push_back(bytes == 4 ? v : v & ((1u << (8 * bytes)) - 1));
        }
        // A second mip level follows; only the first is read.
        Bytes withMip = data;
        // Four extra pixels of 0xAB stand in for the second level. Only width × height pixels are
        // compared, so what matters here is the "2 mip levels" text.
        withMip.insert(withMip.end(), bytes * 4, 0xAB);
        const picture::Decoded d = Decode(Dds(width, height, f.format, withMip, 2));
        ASSERT_TRUE(d.HasImage()) << d.problem;
        EXPECT_EQ(d.format, std::string(f.words) + ", 2 mip levels");
        ASSERT_EQ(d.image.width, static_cast<int>(width));
        ASSERT_EQ(d.image.height, static_cast<int>(height));
        const auto& m = f.format.masks;
        const bool luminance = f.format.flags & kLuminance;
        for (size_t i = 0; i < values.size(); ++i) {
            const uint32_t v = values[i];
            // Without an alpha mask the pixel is opaque.
            const uint32_t a = m[3] ? Widen(v, m[3]) : 255;
            // Luminance formats repeat their one channel into red, green and blue.
            const uint32_t expected = luminance
                                          ? Argb(a, Widen(v, m[0]), Widen(v, m[0]), Widen(v, m[0]))
                                          : Argb(a, Widen(v, m[0]), Widen(v, m[1]), Widen(v, m[2]));
            ASSERT_EQ(d.image.pixels[i], expected) << "pixel " << i;
        }
    }
}

// What a BC colour block's end points and index give, by the formulas:
// 5 and 6 bits widened to the nearest 8-bit value, the third and fourth
// colours two thirds and one third of the way (rounded down), or half way
// and transparent black when the first end point is not the larger.
uint32_t BlockColour(uint16_t c0, uint16_t c1, int index, bool fourAlways) {
    // Splits a 5:6:5 colour and widens each channel to the nearest 8-bit value; for example, 31
    // becomes 255 and 63 becomes 255.
    auto channels = [](uint16_t c) {
        return std::vector<double>{std::round((c >> 11) * 255.0 / 31),
                                   std::round(((c >> 5) & 63) * 255.0 / 63),
                                   std::round((c & 31) * 255.0 / 31)};
    };
    const auto a = channels(c0), b = channels(c1);
    std::vector<double> out(3);
    // BC2 and BC3 always use four colours; BC1 switches to three colours plus transparency when c0
    // is not greater than c1.
    const bool four = fourAlways || c0 > c1;
    for (int k = 0; k < 3; ++k) {
        switch (index) {
            case 0:
                out[k] = a[k];
                break;
            case 1:
                out[k] = b[k];
                break;
            case 2:
                // With a = 255 and b = 0, index 2 gives floor(510 / 3) = 170 in four-colour mode,
                // or floor(255 / 2) = 127 half way.
                out[k] = four ? std::floor((2 * a[k] + b[k]) / 3) : std::floor((a[k] + b[k]) / 2);
                break;
            default:
                out[k] = four ? std::floor((a[k] + 2 * b[k]) / 3) : 0;
                break;
        }
    }
    // In three-colour mode, index 3 is transparent black, so the whole word including alpha is 0.
    if (!four && index == 3) return 0;
    return Argb(255, static_cast<uint32_t>(out[0]), static_cast<uint32_t>(out[1]),
                static_cast<uint32_t>(out[2]));
}

// Alpha indices 2 to 7 mean 6 interpolated values when a0 > a1, otherwise 4 plus 0 and 255. For
// example, a0 = 255, a1 = 0 and index 2 give floor(6 × 255 / 7), which is 218.
uint32_t Bc3Alpha(uint8_t a0, uint8_t a1, int index) {
    if (index == 0) return a0;
    if (index == 1) return a1;
    if (a0 > a1)
        return static_cast<uint32_t>(std::floor(((7 - (index - 1)) * a0 + (index - 1) * a1) / 7.0));
    if (index == 6) return 0;
    if (index == 7) return 255;
    return static_cast<uint32_t>(std::floor(((5 - (index - 1)) * a0 + (index - 1) * a1) / 5.0));
}

TEST(Dds, BlockCompressedPixelsFollowTheFormulas) {
    const struct {
        const char* code;
        int dxgi;
        const char* words;
    } kKinds[] = {
        {"DXT1", -1, "DDS BC1 (DXT1)"}, {"DXT3", -1, "DDS BC2 (DXT3)"},
        {"DXT5", -1, "DDS BC3 (DXT5)"}, {"DX10", 71, "DDS BC1 (DXT1)"},
        {"DX10", 74, "DDS BC2 (DXT3)"}, {"DX10", 77, "DDS BC3 (DXT5)"},
    };
    std::mt19937 rng(11);
    for (const auto& kind : kKinds) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::string(kind.words) + " round " + std::to_string(round));
            // The DX10 kinds use DXGI formats 71, 74 and 77, and the expected pixels follow the
            // FourCC block with the same layout.
            const std::string base = kind.dxgi < 0     ? kind.code
                                     : kind.dxgi == 71 ? "DXT1"
                                     : kind.dxgi == 74 ? "DXT3"
                                                       : "DXT5";
            const bool bc1 = base == "DXT1", bc2 = base == "DXT3";
            // Sides that are not multiples of 4 leave parts of blocks out.
            const int width = 1 + static_cast<int>(rng() % 11),
                      height = 1 + static_cast<int>(rng() % 9);
            // Block counts round up, so a width of 5 needs 2 blocks across.
            const int across = (width + 3) / 4, down = (height + 3) / 4;
            Bytes data;
            std::vector<uint32_t> expected(static_cast<size_t>(width * height));
            for (int by = 0; by < down; ++by) {
                for (int bx = 0; bx < across; ++bx) {
                    // BC1 blocks are 8 bytes of colour; BC2 and BC3 put 8 bytes of alpha before
                    // the same colour block.
                    Bytes block(bc1 ? 8 : 16);
                    for (auto& byte : block) byte = static_cast<uint8_t>(rng());
                    // Equal end points now and then: the three-colour mode.
                    if (rng() % 4 == 0) {
                        // Copies c1's two bytes over c0's, so c0 equals c1; in BC1 that forces the
                        // three-colour mode.
                        block[block.size() - 8] = block[block.size() - 6];
                        block[block.size() - 7] = block[block.size() - 5];
                    }
                    const uint8_t* colour = block.data() + block.size() - 8;
                    const uint16_t c0 = static_cast<uint16_t>(colour[0] | colour[1] << 8);
                    const uint16_t c1 = static_cast<uint16_t>(colour[2] | colour[3] << 8);
                    for (int p = 0; p < 16; ++p) {
                        const int x = bx * 4 + p % 4, y = by * 4 + p / 4;
                        if (x >= width || y >= height) continue;
                        // Colour indices take 2 bits per pixel, with one byte per row of 4 pixels
                        // and the lowest bits for the leftmost pixel.
                        const int index = (colour[4 + p / 4] >> (2 * (p % 4))) & 3;
                        uint32_t pixel = BlockColour(c0, c1, index, !bc1);
                        if (bc2) {
                            // BC2 alpha takes 4 bits per pixel, low nibble first; multiplying by
                            // 17 widens 15 to 255.
                            const int nibble = (block[p / 2] >> (4 * (p % 2))) & 15;
                            pixel = (pixel & 0xFFFFFF) | static_cast<uint32_t>(nibble * 17) << 24;
                        } else if (!bc1) {
                            uint64_t bits = 0;
                            // BC3's 16 three-bit alpha indices fill the 48 bits of bytes 2 to 7,
                            // assembled little-endian so that pixel p starts at bit 3p.
                            for (int i = 7; i >= 2; --i) bits = bits << 8 | block[i];
                            const int ai = static_cast<int>((bits >> (3 * p)) & 7);
                            pixel = (pixel & 0xFFFFFF) | Bc3Alpha(block[0], block[1], ai) << 24;
                        }
                        expected[static_cast<size_t>(y * width + x)] = pixel;
                    }
                    data.insert(data.end(), block.begin(), block.end());
                }
            }
            Format f;
            f.flags = 0x4;
            f.fourCc = Code(kind.code);
            const Bytes file = Dds(static_cast<uint32_t>(width), static_cast<uint32_t>(height), f,
                                   data, 1, kind.dxgi);
            const picture::Decoded d = Decode(file);
            ASSERT_TRUE(d.HasImage()) << d.problem;
            EXPECT_EQ(d.format, kind.words);
            ASSERT_EQ(d.image.pixels, expected);
            // Any shorter file is refused whole, and read only within itself.
            for (size_t cut : {size_t{0}, size_t{4}, size_t{127}, file.size() - 1}) {
                const Bytes shorter(file.begin(), file.begin() + static_cast<long>(cut));
                EXPECT_FALSE(picture::DecodeDds(shorter.data(), shorter.size()).HasImage()) << cut;
            }
        }
    }
}

TEST(Dds, OtherKindsSayWhatTheyAre) {
    Format ati2;
    ati2.flags = 0x4;
    ati2.fourCc = Code("ATI2");
    Format half;
    half.flags = 0x4;
    // A FourCC given as a plain number is reported as a D3DFMT code.
    half.fourCc = 113;
    Format bc7;
    bc7.flags = 0x4;
    bc7.fourCc = Code("DX10");
    Format alpha;
    // 0x2 is the alpha-only pixel-format flag, with an 8-bit alpha mask and no colour.
    alpha.flags = 0x2;
    alpha.bits = 8;
    alpha.masks[3] = 0xFF;
    const Bytes some(4096, 0);
    EXPECT_EQ(Decode(Dds(4, 4, ati2, some)).problem,
              "DDS with format ATI2, which is not previewed");
    EXPECT_EQ(Decode(Dds(4, 4, half, some)).problem,
              "DDS with format D3DFMT 113, which is not previewed");
    EXPECT_EQ(Decode(Dds(4, 4, bc7, some, 1, 98)).problem,
              "DDS with DXGI format 98, which is not previewed");
    EXPECT_EQ(Decode(Dds(4, 4, alpha, some)).problem,
              "DDS alpha-only picture, which is not previewed");
    Format dxt1;
    dxt1.flags = 0x4;
    dxt1.fourCc = Code("DXT1");
    // Sides the data can't fill are refused before anything is made.
    EXPECT_EQ(Decode(Dds(16384, 16384, dxt1, some)).problem, "DDS picture cut short");
    EXPECT_EQ(Decode(Dds(0, 4, dxt1, some)).problem,
              "DDS picture of 0 x 4 pixels, which is not previewed");
    EXPECT_EQ(Decode(Bytes{'D', 'D', 'S', ' '}).problem, "Not a DDS picture");
    // The reported mip count comes from the header; the 4096 bytes are more than enough for the
    // 8-byte top level.
    EXPECT_EQ(Decode(Dds(4, 4, dxt1, some, 9)).format, "DDS BC1 (DXT1), 9 mip levels");
}

}  // namespace
