#include "ui/preview.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>

#include "ui/engine_text.h"
#include "ui/tga.h"

namespace preview {

namespace {

// Enough to judge text by; a huge entry need not be scanned to its end.
constexpr qsizetype kSniffLength = 64 * 1024;

QImage ReadImage(const QByteArray& data, const QByteArray& format) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    return reader.canRead() ? reader.read() : QImage();
}

}  // namespace

bool LooksLikeText(const QByteArray& data) {
    const qsizetype n = std::min(data.size(), kSniffLength);
    qsizetype printable = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == 0) return false;
        // Bytes from 0x80 up are letters of UTF-8 or Latin-1 text.
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ++printable;
    }
    return printable * 100 >= n * 95;
}

PreviewKind Choose(const QByteArray& data, const QString& name, QImage* image) {
    if (data.isEmpty()) return PreviewKind::Empty;
    const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
    // TGA has no signature, and Qt's reader takes only files with a footer.
    QImage read = suffix == "tga" ? ReadTga(data) : QImage();
    if (read.isNull()) read = ReadImage(data, QByteArray());
    if (read.isNull() && !suffix.isEmpty() &&
        QImageReader::supportedImageFormats().contains(suffix)) {
        read = ReadImage(data, suffix);
    }
    if (!read.isNull()) {
        if (image != nullptr) *image = std::move(read);
        return PreviewKind::Picture;
    }
    return LooksLikeText(data) ? PreviewKind::Text : PreviewKind::Hex;
}

QString DecodeText(const QByteArray& data) {
    // Stateless: a sequence cut off at the end is an error, not a wait.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    // Text that isn't UTF-8 is taken as Windows-1252, as the names are.
    return utf8.hasError()
               ? EntryText(std::string_view(data.constData(), static_cast<size_t>(data.size())))
               : text;
}

QString HexDump(const QByteArray& data) {
    const qsizetype n = std::min(data.size(), kHexLimit);
    QString out;
    out.reserve(n / 16 * 79 + 80);
    static const char kDigits[] = "0123456789abcdef";
    for (qsizetype line = 0; line < n; line += 16) {
        out += QString::asprintf("%08llx ", static_cast<unsigned long long>(line));
        QString ascii;
        for (qsizetype i = line; i < line + 16; ++i) {
            if (i % 8 == 0) out += QLatin1Char(' ');
            if (i < n) {
                const auto c = static_cast<unsigned char>(data[i]);
                out += QLatin1Char(kDigits[c >> 4]);
                out += QLatin1Char(kDigits[c & 15]);
                out += QLatin1Char(' ');
                ascii +=
                    c >= 0x20 && c < 0x7F ? QLatin1Char(static_cast<char>(c)) : QLatin1Char('.');
            } else {
                out += QStringLiteral("   ");
            }
        }
        out += QStringLiteral(" |") + ascii + QStringLiteral("|\n");
    }
    if (data.size() > n) {
        out += QStringLiteral("... %1 more bytes\n").arg(data.size() - n);
    }
    return out;
}

}  // namespace preview
