#include "document/entry_checkout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/big_file.h"
#include "disk/file_io.h"
#include "log/log_target.h"
#include "paths/entry_path.h"
#include "paths/file_names.h"
#include "paths/name_text.h"

namespace {

// What every program can open: a name part of at most 255 units, and a path
// of at most 4095 bytes, or on Windows kMaxPathLength units (what programs
// that know no longer paths open).
constexpr size_t kMostPartUnits = 255;
constexpr size_t kMostPathBytes = 4095;

uint32_t Fnv1a(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (const char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return hash;
}

// `base` cut to `room` units, whole characters, with "~" and a hash of the
// entry's name `text` to show it is cut; the extension stays when it fits,
// so that the system still picks the program for it.
std::string Shortened(const std::string& base, const std::string& text, size_t room) {
    char mark[16];
    std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(Fnv1a(text)));
    const size_t dot = base.find_last_of('.');
    std::string extension = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    if (fileio::NameUnits(extension) + std::strlen(mark) >= room) extension.clear();
    const std::string rest = base.substr(0, base.size() - extension.size());
    std::string start;
    for (size_t at = 0, n = 1; at < rest.size(); at += n, n = 1) {
        while (at + n < rest.size() && (static_cast<uint8_t>(rest[at + n]) & 0xC0) == 0x80) ++n;
        const std::string longer = start + rest.substr(at, n);
        if (fileio::NameUnits(longer + mark + extension) > room) break;
        start = longer;
    }
    return start + mark + extension;
}

// The last part of an entry's name, where the other program sees it in
// `folder`: a name that is no file name on every system becomes "entry"
// with its extension, if any, and one too long for the system is cut.
std::string FileNameFor(const std::string& text, const std::string& folder) {
    const size_t slash = text.find_last_of("\\/");
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (!IsSafeEntryName(name) || !WindowsNameProblem(name).empty()) {
        const size_t dot = name.find_last_of('.');
        const std::string other = dot == std::string::npos ? "entry" : "entry" + name.substr(dot);
        name = WindowsNameProblem(other).empty() ? other : "entry";
    }
    const size_t most = fileio::HasWindowsNames() ? kMaxPathLength : kMostPathBytes;
    const size_t used = fileio::NameUnits(fileio::Join(folder, "x")) - 1;
    const size_t room = std::min(kMostPartUnits, used < most ? most - used : 0);
    return fileio::NameUnits(name) <= room ? name : Shortened(name, text, room);
}

}  // namespace

bool EntryCheckout::Take(Document& doc, int at) {
    Remove();
    disk = &doc.Disk();
    if (!doc.CheckOpen()) return false;
    const EntryInfo entry = doc.Entry(at);
    if (entry.name.empty() && (at < 0 || at >= doc.EntryCount())) {
        LogFailure(&doc.Log(), Failure::NotFound, LOG_ERROR, "Illegal index %d", at);
        return false;
    }
    std::vector<uint8_t> data;
    if (!doc.ReadEntryContents(at, data)) return false;
    const std::string temp = fileio::TemporaryFolder();
    if (temp.empty() || !fileio::MakePrivateFolder(doc.Disk(), temp + "arkvue-", folder)) {
        LogFailure(&doc.Log(), Failure::Io, LOG_ERROR, "Could not create a temporary folder");
        folder.clear();
        return false;
    }
    name = entry.name;
    text = NameToUtf8(entry.name);
    index = at;
    compressed = entry.unpackedSize > 0;
    file = fileio::Join(folder, FileNameFor(text, folder));
    BinaryFile out;
    const bool saved = out.Create(doc.Disk(), file, 0600, fileio::Durable::No) &&
                       out.Write(data.data(), data.size()) && out.Close();
    if (!saved) {
        LogFailure(&doc.Log(), Failure::Io, LOG_ERROR, "Can't write %s", file.c_str());
        Remove();
        return false;
    }
    written = std::move(data);
    const size_t slash = text.find_last_of("\\/");
    if (fileio::NameOf(file) != text.substr(slash == std::string::npos ? 0 : slash + 1))
        LogMessage(&doc.Log(), LOG_INFO, "%s stands for %s", file.c_str(), text.c_str());
    return true;
}

bool EntryCheckout::Changed() const {
    std::vector<uint8_t> now;
    return !file.empty() && (!fileio::ReadWholeFile(*disk, file, now) || now != written);
}

bool EntryCheckout::ChangedAgain() {
    std::vector<uint8_t> now;
    // A file that can't be read now is being written: its next change tells.
    if (file.empty() || !fileio::ReadWholeFile(*disk, file, now) || now == written || now == told)
        return false;
    told = std::move(now);
    return true;
}

bool EntryCheckout::PutBack(Document& doc) {
    if (file.empty() || !doc.CheckOpen()) return false;
    // The entry may have moved in the directory since: its name finds it.
    int at = index;
    if (doc.Entry(at).name != name) at = doc.Find(name);
    if (at < 0) {
        LogFailure(&doc.Log(), Failure::NotFound, LOG_ERROR, "%s is no longer in the archive",
                   text.c_str());
        return false;
    }
    std::vector<uint8_t> now;
    const bool read = fileio::ReadWholeFile(doc.Disk(), file, now);
    if (!read || !EngineOf(doc).ImportFile(name, file, compressed, at) || !doc.Commit()) {
        if (!read) LogFailure(&doc.Log(), Failure::Io, LOG_ERROR, "Can't read %s", file.c_str());
        return false;
    }
    index = at;
    written = std::move(now);
    LogMessage(&doc.Log(), LOG_INFO, "Updated %s", text.c_str());
    return true;
}

void EntryCheckout::Remove() {
    if (!file.empty()) fileio::Remove(*disk, file, fileio::Durable::No);
    if (!folder.empty()) fileio::Remove(*disk, folder, fileio::Durable::No);
    file.clear();
    folder.clear();
    written = std::vector<uint8_t>();
    told = std::vector<uint8_t>();
    index = -1;
}
