/*
 * Writes TGA files in memory for every combination of image type, depth, run-length packing, row
 * and column order and footer, reads each back with preview::ReadTga, and compares every pixel
 * with what Expected predicts. Write lays out the 18-byte header, a 3-byte image id and, for
 * colour-mapped images, a 24-bit palette. The pixels follow in file order, either raw or as run
 * and raw packets. A second test changes single header bytes or truncates the file and expects a
 * null image.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ui/picture_image.h"
#include "ui/preview.h"

namespace {

// A TGA writer for every variant the reader takes, from pixels given as the
// file's own values (grey level, palette index or ARGB), so that the picture
// read back can be compared pixel by pixel.
struct Variant {
    int type;  // 1 colour-mapped, 2 true colour, 3 grey
    // Bits per pixel: 16, 24 or 32 for true colour, 8 for colour-mapped and grey.
    int bits;
    bool rle, topDown, rightToLeft, footer;
};

// Types 1 and 3 write one byte. 16-bit packs A1R5G5B5 low byte first, so qRgba(255,128,8,200)
// becomes 0xFE01, written as 01 FE. Otherwise the bytes are B, G, R, plus A at 32 bits.
QByteArray Pixel(const Variant& v, uint32_t value) {
    QByteArray out;
    auto byte = [&](uint32_t b) { out.append(static_cast<char>(b & 0xFF)); };
    if (v.type != 2) {
        byte(value);
    } else if (v.bits == 16) {
        const uint32_t packed = ((qAlpha(value) >= 128) << 15) | ((qRed(value) >> 3) << 10) |
                                ((qGreen(value) >> 3) << 5) | (qBlue(value) >> 3);
        byte(packed);
        byte(packed >> 8);
    } else {
        byte(qBlue(value));
        byte(qGreen(value));
        byte(qRed(value));
        if (v.bits == 32) byte(qAlpha(value));
    }
    return out;
}

// What the reader makes of a value.
QRgb Expected(const Variant& v, uint32_t value, const std::vector<QRgb>& palette) {
    if (v.type == 1) return palette[value];
    if (v.type == 3) return qRgb(value, value, value);
    // 24 bits carry no alpha, so the reader gives opaque pixels.
    if (v.bits == 24) return qRgb(qRed(value), qGreen(value), qBlue(value));
    if (v.bits == 32) return value;
    // Widens 5 bits back to 8 by copying the top 3 bits into the low ones; 200 becomes 200 | 6 =
    // 206.
    auto five = [](int x) { return ((x >> 3) << 3) | (x >> 5); };
    return qRgba(five(qRed(value)), five(qGreen(value)), five(qBlue(value)),
                 qAlpha(value) >= 128 ? 255 : 0);
}

QByteArray Write(const Variant& v, int w, int h, const std::vector<uint32_t>& values,
                 const std::vector<QRgb>& palette) {
    QByteArray out(18, '\0');
    // The id length of 3 matches the three bytes of "id!" appended after the header.
    out[0] = 3;  // an image id, passed over
    out[1] = v.type == 1 ? 1 : 0;
    // Run-length packing adds 8 to the type, giving 9, 10 or 11.
    out[2] = static_cast<char>(v.type + (v.rle ? 8 : 0));
    // The colour-map length is written low byte first, with 24-bit entries only for type 1.
    out[5] = static_cast<char>(palette.size() & 0xFF);
    out[6] = static_cast<char>(palette.size() >> 8);
    out[7] = v.type == 1 ? 24 : 0;
    out[12] = static_cast<char>(w), out[13] = static_cast<char>(w >> 8);
    out[14] = static_cast<char>(h), out[15] = static_cast<char>(h >> 8);
    out[16] = static_cast<char>(v.bits);
    // The descriptor's low bits give the alpha depth, 0x20 means top-down and 0x10 means
    // right-to-left.
    const int alphaBits = v.type == 2 && v.bits == 32 ? 8 : v.type == 2 && v.bits == 16 ? 1 : 0;
    out[17] = static_cast<char>(alphaBits | (v.topDown ? 0x20 : 0) | (v.rightToLeft ? 0x10 : 0));
    out.append("id!");
    if (v.type == 1)
        for (const QRgb c : palette) out.append(Pixel({2, 24, false, false, false, false}, c));
    // In file order: rows from the origin, each from its side.
    std::vector<uint32_t> order;
    for (int row = 0; row < h; ++row) {
        // A bottom-up file starts with the picture's last row.
        const int y = v.topDown ? row : h - 1 - row;
        for (int col = 0; col < w; ++col)
            order.push_back(
                values[static_cast<size_t>(y * w + (v.rightToLeft ? w - 1 - col : col))]);
    }
    for (size_t i = 0; i < order.size();) {
        if (!v.rle) {
            out.append(Pixel(v, order[i++]));
            continue;
        }
        size_t run = 1;
        while (i + run < order.size() && run < 128 && order[i + run] == order[i]) ++run;
        if (run > 1) {
            out.append(static_cast<char>(0x80 | (run - 1)));
            out.append(Pixel(v, order[i]));
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < order.size() && raw < 128 && order[i + raw] != order[i + raw - 1]) ++raw;
        out.append(static_cast<char>(raw - 1));
        for (size_t k = 0; k < raw; ++k) out.append(Pixel(v, order[i + k]));
        i += raw;
    }
    // The footer is 8 zero bytes for the extension and developer offsets, then the 18-byte
    // signature with its terminating nul: 26 bytes in all.
    if (v.footer) out.append(QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18));
    return out;
}

TEST(Tga, EveryVariantReadsBackPixelForPixel) {
    // A fixed seed makes the sizes and values the same on every run.
    std::mt19937 random(7);
    int variants = 0;
    for (const auto& [type, bits] :
         std::vector<std::pair<int, int>>{{2, 16}, {2, 24}, {2, 32}, {3, 8}, {1, 8}}) {
        // Sixteen combinations of the four flags for each of the five type and depth pairs make
        // the 80 variants counted at the end.
        for (int flags = 0; flags < 16; ++flags) {
            const Variant v{
                type, bits, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
            // Widths are 1 to 9 and heights 1 to 7.
            const int w = 1 + static_cast<int>(random() % 9),
                      h = 1 + static_cast<int>(random() % 7);
            std::vector<QRgb> palette;
            if (type == 1)
                for (int i = 0; i < 5; ++i) palette.push_back(qRgb(random(), random(), random()));
            // Runs and single values both, so both kinds of packet occur.
            std::vector<uint32_t> values;
            for (int i = 0; i < w * h; ++i) {
                // A fresh value is a palette index, a grey level or a full 32-bit ARGB value,
                // according to the type.
                const uint32_t fresh = type == 1   ? random() % palette.size()
                                       : type == 3 ? random() % 256
                                                   : static_cast<uint32_t>(random());
                // About a third of the values repeat the previous one.
                values.push_back(i > 0 && random() % 3 == 0 ? values.back() : fresh);
            }
            const QByteArray file = Write(v, w, h, values, palette);
            const QImage image = preview::ReadTga(file);
            ASSERT_EQ(image.size(), QSize(w, h)) << type << "/" << bits << " flags " << flags;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(image.pixel(x, y),
                              Expected(v, values[static_cast<size_t>(y * w + x)], palette))
                        << type << "/" << bits << " flags " << flags << " at " << x << "," << y;
            // Cut anywhere in its pixels, it is no picture.
            const int footer = v.footer ? 26 : 0;
            // Drops the footer and one more byte, which cuts off the last pixel data.
            EXPECT_TRUE(preview::ReadTga(file.left(file.size() - footer - 1)).isNull());
            // The preview shows it as a picture by its extension.
            EXPECT_EQ(preview::Choose(file, "art\\x.tga"), PreviewKind::Picture);
            ++variants;
        }
    }
    EXPECT_EQ(variants, 80);
}

TEST(Tga, HeadersItCanNotReadGiveNoPicture) {
    // An uncompressed 24-bit 1x1 image, 24 bytes long.
    QByteArray good = Write({2, 24, false, false, false, false}, 1, 1, {qRgb(1, 2, 3)}, {});
    ASSERT_FALSE(preview::ReadTga(good).isNull());
    // Each pair overwrites one byte: type 4 or 0, depth 12, zero width, zero height, colour-map
    // type 2, or a 200-byte id that a 24-byte file cannot hold.
    for (const auto& [at, value] : std::vector<std::pair<int, int>>{
             {2, 4}, {2, 0}, {16, 12}, {12, 0}, {14, 0}, {1, 2}, {0, 200}}) {
        QByteArray bad = good;
        bad[at] = static_cast<char>(value);
        // Sets both bytes of the width, so it really is zero.
        if (at == 12) bad[13] = 0;
        EXPECT_TRUE(preview::ReadTga(bad).isNull()) << at << "=" << value;
    }
    // Seventeen bytes are one short of a full header.
    EXPECT_TRUE(preview::ReadTga(good.left(17)).isNull());
    // A header that claims more than the data can hold allocates nothing.
    QByteArray huge = good;
    // Type 10 is run-length true colour, and 0x4000 makes both width and height 16384, while only
    // a few bytes of data follow.
    huge[2] = 10, huge[12] = 0, huge[13] = 0x40, huge[14] = 0, huge[15] = 0x40;  // 16384 square
    EXPECT_TRUE(preview::ReadTga(huge).isNull());
}

}  // namespace
