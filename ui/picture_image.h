#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "picture/picture.h"

namespace preview {

// A decoded picture as a QImage (ARGB32, straight alpha); null when it has
// none.
QImage ToQImage(const picture::Decoded& decoded);

// The DDS and TGA decoders over an entry's bytes.
bool IsDds(const QByteArray& data);
picture::Decoded DecodeDds(const QByteArray& data);
picture::Decoded DecodeTga(const QByteArray& data);
// The TGA picture; a null image for anything the decoder does not draw.
QImage ReadTga(const QByteArray& data);

}  // namespace preview
