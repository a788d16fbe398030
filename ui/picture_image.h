#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace picture {
struct Decoded;
}

namespace preview {

// A decoded picture as a QImage (ARGB32, straight alpha); null when it has
// none.
QImage ToQImage(const picture::Decoded& decoded);

// The TGA and DDS readers over an entry's bytes; a null image for anything
// they do not draw.
QImage ReadTga(const QByteArray& data);
QImage ReadDds(const QByteArray& data);

}  // namespace preview
