#pragma once

#include <QByteArray>
#include <QImage>

namespace preview {

// Reads a TGA picture: true colour of 16, 24 or 32 bits, grey of 8 bits and
// colour-mapped of 8 bits, plain or run-length encoded, either origin, with
// or without the version 2 footer (which Qt's reader needs). A null image
// for anything else or for data cut short.
QImage ReadTga(const QByteArray& data);

}  // namespace preview
