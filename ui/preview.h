#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// How the preview pane shows an entry's data.
enum class PreviewKind { Empty, Text, Picture, Hex, TooLarge, Summary };

namespace preview {

// Entries larger than this are read only when the user asks for it.
inline constexpr qint64 kLoadLimit = 32 * 1024 * 1024;
// The hex dump covers this much of the data.
inline constexpr qsizetype kHexLimit = 64 * 1024;
// The characters of one row of the hex dump, without its line break.
inline constexpr int kHexRowLength = 8 + 2 + 16 * 3 + 1 + 2 + 16 + 1;

// What the preview makes of an entry's data.
struct Preview {
    PreviewKind kind = PreviewKind::Empty;
    QImage image;    // the picture
    QString format;  // the picture's format: "PNG", "DDS BC1 (DXT1), 9 mip levels", ...
    QString note;    // a picture of a kind that is not drawn says what it is
};

// A picture when the DDS or TGA reader or Qt reads the data as one (by
// content, else by the name's extension: TGA has no signature), text when
// the data are mostly printable, else a hex dump. A DDS file of a kind the
// reader does not draw is a hex dump with a note.
Preview Inspect(const QByteArray& data, const QString& name);

// Inspect's kind, and its picture in `image` when given.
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
