#pragma once

#include <QString>
#include <string>
#include <string_view>

// How the window shows the engine's strings and hands text back: entry names
// are Windows-1252 bytes; paths and log lines are UTF-8 (paths/name_text.h).

QString EntryText(std::string_view name);
QString Utf8Text(std::string_view text);
std::string Utf8Bytes(const QString& text);
// A count in UTF-8, grouped as the locale groups digits.
std::string CountText(long long n);
