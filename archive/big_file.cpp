#include "archive/big_file.h"

#include <cstring>

namespace {

const BigEntry kNoEntry{};

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (static_cast<unsigned>(x - 'A') < 26u) x = static_cast<unsigned char>(x + 32);
        if (static_cast<unsigned>(y - 'A') < 26u) y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

CBigFile::~CBigFile() {
    Close();
}

bool CBigFile::IsOpen() {
    if (file.IsOpen()) return true;
    LogMessage(&log, LOG_ERROR, "Bigfile not open");
    return false;
}

int CBigFile::EntryCount() const {
    return file.IsOpen() ? static_cast<int>(entries.size()) : 0;
}

bool CBigFile::CheckIndex(int index) {
    if (!IsOpen()) {
        LogMessage(&log, LOG_ERROR, "No bigfile is open");
        return false;
    }
    if (index < 0 || index >= EntryCount()) {
        LogMessage(&log, LOG_ERROR, "%i is an illegal index. File has %i entries", index,
                   EntryCount());
        return false;
    }
    return true;
}

const BigEntry& CBigFile::EntryAt(int index) {
    return CheckIndex(index) ? entries[static_cast<size_t>(index)] : kNoEntry;
}

int CBigFile::GetEntry(const std::string& name) {
    if (!IsOpen()) return -1;
    if (name.empty()) {
        LogMessage(&log, LOG_ERROR, "Invalid name for GetEntry specified");
        return -1;
    }
    for (size_t i = 0; i < entries.size(); ++i)
        if (EqualsIgnoreCase(entries[i].name, name)) return static_cast<int>(i);
    return -1;
}

int CBigFile::IndexForOperation(const std::string& name, const char* verb) {
    if (!IsOpen()) return -1;
    if (name.empty()) {
        LogMessage(&log, LOG_ERROR, "Can't %s - invalid name specified", verb);
        return -1;
    }
    int index = GetEntry(name);
    if (index == -1)
        LogMessage(&log, LOG_ERROR, "Can't %s file, %s is not in %s", verb, name.c_str(),
                   path.c_str());
    return index;
}
