#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// How the preview pane shows an entry's data.
enum class PreviewKind { Empty, Text, Picture, Hex, TooLarge };

namespace preview {

// Entries larger than this are read only when the user asks for it.
inline constexpr qint64 kLoadLimit = 32 * 1024 * 1024;
// The hex dump covers this much of the data.
inline constexpr qsizetype kHexLimit = 64 * 1024;

// A picture when Qt reads the data as an image (by content, else by the
// name's extension: TGA has no signature), text when the data are mostly
// printable, else a hex dump. For a picture `image`, when given, gets it.
PreviewKind Choose(const QByteArray& data, const QString& name, QImage* image = nullptr);

// True when the start of `data` is mostly printable text: no NUL, and at
// least 95 of 100 bytes letters, digits, punctuation or white space.
bool LooksLikeText(const QByteArray& data);

// The data as text: UTF-8 when they are valid UTF-8, else Latin-1.
QString DecodeText(const QByteArray& data);

// "00000000  4b 45 59 3d ...  |KEY=...|", 16 bytes a line, over the first
// kHexLimit bytes.
QString HexDump(const QByteArray& data);

}  // namespace preview
