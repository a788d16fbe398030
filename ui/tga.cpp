/*
 * Decodes a TGA picture into an ARGB32 QImage, returning a null image on any bad header or short
 * data. ReadTga checks the 18-byte header, reads an optional colour map, then walks raw or
 * run-length pixels, with Pixel turning each into a QRgb. Every read is bounded by the data's end.
 */
#include "ui/tga.h"

#include <QImageReader>
#include <cstdint>

namespace preview {

namespace {

constexpr int kHeaderSize = 18;
// Pictures wider or taller than this are refused.
constexpr int kMaxSide = 16384;

// Reads a little-endian 16-bit value.
int Le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// One pixel of `bytes` bytes as ARGB. 16-bit pixels are ARRRRRGGGGGBBBBB;
// their top bit and a 32-bit pixel's fourth byte are alpha only when the
// header says the picture has alpha bits.
QRgb Pixel(const uint8_t* p, int bytes, bool alpha, const QList<QRgb>* palette) {
    switch (bytes) {
        case 1:
            // An index past the palette gives transparent black.
            if (palette != nullptr) return p[0] < palette->size() ? (*palette)[p[0]] : 0;
            return qRgb(p[0], p[0], p[0]);
        case 2: {
            const int v = Le16(p);
            // Widens 5 bits to 8 by repeating the top bits: 31 becomes 255 and 16 becomes 132.
            auto five = [](int x) { return (x << 3) | (x >> 2); };
            const int a = alpha && !(v & 0x8000) ? 0 : 255;
            return qRgba(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), a);
        }
        case 3:
            return qRgb(p[2], p[1], p[0]);
        default:
            return qRgba(p[2], p[1], p[0], alpha ? p[3] : 255);
    }
}

}  // namespace

QImage ReadTga(const QByteArray& data) {
    if (data.size() < kHeaderSize) return {};
    const auto* h = reinterpret_cast<const uint8_t*>(data.constData());
    const int idLength = h[0], mapType = h[1], type = h[2];
    const int mapFirst = Le16(h + 3), mapLength = Le16(h + 5), mapBits = h[7];
    const int width = Le16(h + 12), height = Le16(h + 14), bits = h[16], descriptor = h[17];
    // Types 9 to 11 are the run-length forms of types 1 to 3.
    const bool rle = type >= 9;
    const int kind = rle ? type - 8 : type;  // 1 colour-mapped, 2 true colour, 3 grey
    const bool mapped = kind == 1;
    const bool depthFits =
        (kind == 2 && (bits == 16 || bits == 24 || bits == 32)) || (kind != 2 && bits == 8);
    if (kind < 1 || kind > 3 || !depthFits || mapType > 1 || (mapped && mapType != 1) ||
        width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return {};
    // Alpha is used when the descriptor's low four bits count any alpha bits.
    const bool alpha = (descriptor & 0x0F) != 0;
    if (data.size() < kHeaderSize + idLength) return {};
    const uint8_t* at = h + kHeaderSize + idLength;
    const uint8_t* end = h + data.size();

    QList<QRgb> palette;
    if (mapType == 1) {  // a true-colour picture may carry one too: it is passed over
        const int entryBytes = (mapBits + 7) / 8;
        if (entryBytes < 2 || entryBytes > 4 || end - at < int64_t{mapLength} * entryBytes)
            return {};
        // Slots before mapFirst stay 0.
        palette.resize(mapFirst + mapLength, 0);
        for (int i = 0; i < mapLength; ++i, at += entryBytes)
            palette[mapFirst + i] = Pixel(at, entryBytes, alpha, nullptr);
    }

    const int bytes = bits / 8;
    const int64_t pixels = int64_t{width} * height;
    // No more than Qt's own readers allocate, and never more pixels than the
    // data can hold: a packet gives at most 128.
    const int64_t least = rle ? (pixels + 127) / 128 * (1 + bytes) : pixels * bytes;
    // The allocation limit is in MiB, and each pixel takes 4 bytes.
    if (pixels * 4 > int64_t{QImageReader::allocationLimit()} * 1024 * 1024 || end - at < least)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) return {};
    const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
    const QList<QRgb>* colours = mapped ? &palette : nullptr;
    int64_t done = 0;
    // Maps the running pixel count to a column and row; rows go bottom-up unless descriptor bit
    // 0x20 is set.
    auto put = [&](QRgb colour) {
        const int x = static_cast<int>(done % width), y = static_cast<int>(done / width);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(topDown ? y : height - 1 - y));
        row[rightToLeft ? width - 1 - x : x] = colour;
        ++done;
    };
    while (done < pixels) {
        int count = 1;
        bool repeat = false;
        if (rle) {
            if (at >= end) return {};
            // A packet's top bit marks a repeat; the low 7 bits hold the count minus one.
            repeat = (*at & 0x80) != 0;
            count = (*at++ & 0x7F) + 1;
        }
        if (end - at < int64_t{repeat ? 1 : count} * bytes) return {};
        // A packet that runs past the last pixel is cut short.
        for (int i = 0; i < count && done < pixels; ++i) {
            put(Pixel(at, bytes, alpha, colours));
            if (!repeat) at += bytes;
        }
        if (repeat) at += bytes;
    }
    return image;
}

}  // namespace preview
