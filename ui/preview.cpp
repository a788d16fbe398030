#include "ui/preview.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QStringDecoder>

#include "ui/engine_text.h"
#include "ui/picture_image.h"

namespace preview {

namespace {

// Enough to judge text by; a huge entry need not be scanned to its end.
constexpr qsizetype kSniffLength = 64 * 1024;

// Qt's reading of the data, with the name of the format it read.
QImage ReadImage(const QByteArray& data, const QByteArray& format, QString& name) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    if (!reader.canRead()) return {};
    name = QString::fromLatin1(reader.format()).toUpper();
    return reader.read();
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

Preview Inspect(const QByteArray& data, const QString& name) {
    Preview shown;
    if (data.isEmpty()) return shown;
    auto take = [&](const picture::Decoded& decoded) {
        shown.image = ToQImage(decoded);
        if (shown.image.isNull()) return false;
        shown.format = QString::fromStdString(decoded.format);
        return true;
    };
    const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
    bool read = false;
    if (IsDds(data)) {
        const picture::Decoded dds = DecodeDds(data);
        read = take(dds);
        if (!read) shown.note = QString::fromStdString(dds.problem);
    } else if (suffix == "tga") {
        // TGA has no signature, and Qt's reader takes only files with a footer.
        read = take(DecodeTga(data));
    }
    if (!read && shown.note.isEmpty()) {
        shown.image = ReadImage(data, QByteArray(), shown.format);
        if (shown.image.isNull() && !suffix.isEmpty() &&
            QImageReader::supportedImageFormats().contains(suffix)) {
            shown.image = ReadImage(data, suffix, shown.format);
        }
        read = !shown.image.isNull();
    }
    if (read) {
        shown.kind = PreviewKind::Picture;
        return shown;
    }
    shown.format.clear();
    shown.kind = shown.note.isEmpty() && LooksLikeText(data) ? PreviewKind::Text : PreviewKind::Hex;
    return shown;
}

PreviewKind Choose(const QByteArray& data, const QString& name, QImage* image) {
    Preview shown = Inspect(data, name);
    if (image != nullptr) *image = std::move(shown.image);
    return shown.kind;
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
        out += QStringLiteral("... %1 more bytes\n").arg(QLocale().toString(data.size() - n));
    }
    return out;
}

}  // namespace preview
