/*
 * Converts between the engine's byte strings and QString: entry names pass through NameToUtf8, and
 * any other text goes as UTF-8.
 */
#include "ui/engine_text.h"

#include <QLocale>

#include "paths/name_text.h"

QString EntryText(std::string_view name) {
    return Utf8Text(NameToUtf8(name));
}

QString Utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Utf8Bytes(const QString& text) {
    return text.toUtf8().toStdString();
}

std::string CountText(long long n) {
    return Utf8Bytes(QLocale().toString(n));
}
