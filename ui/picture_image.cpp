/*
 * Adapts the picture library's DDS and TGA decoders to Qt, taking QByteArray input and turning
 * decoded pixels into an ARGB32 QImage.
 */
#include "ui/picture_image.h"

#include <algorithm>

#include "picture/dds.h"
#include "picture/tga.h"

namespace preview {

namespace {

const uint8_t* Bytes(const QByteArray& data) {
    return reinterpret_cast<const uint8_t*>(data.constData());
}

}  // namespace

QImage ToQImage(const picture::Decoded& decoded) {
    if (!decoded.HasImage()) return {};
    const picture::Image& in = decoded.image;
    QImage image(in.width, in.height, QImage::Format_ARGB32);
    // An image too large to allocate comes back null, and an empty QImage is returned instead.
    if (image.isNull()) return {};
    for (int y = 0; y < in.height; ++y) {
        // Pixels are packed width per row in the decoded image, and each row is copied as 32-bit
        // ARGB values through scanLine.
        const uint32_t* row = in.pixels.data() + static_cast<size_t>(y) * in.width;
        std::copy(row, row + in.width, reinterpret_cast<QRgb*>(image.scanLine(y)));
    }
    return image;
}

bool IsDds(const QByteArray& data) {
    return picture::IsDds(Bytes(data), static_cast<size_t>(data.size()));
}

picture::Decoded DecodeDds(const QByteArray& data) {
    return picture::DecodeDds(Bytes(data), static_cast<size_t>(data.size()));
}

picture::Decoded DecodeTga(const QByteArray& data) {
    return picture::DecodeTga(Bytes(data), static_cast<size_t>(data.size()));
}

QImage ReadTga(const QByteArray& data) {
    return ToQImage(DecodeTga(data));
}

}  // namespace preview
