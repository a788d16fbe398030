#include "document/entry_checkout.h"

#include "archive/big_file.h"
#include "disk/file_io.h"
#include "log/log_target.h"
#include "paths/entry_path.h"
#include "paths/name_text.h"

namespace {

// The last part of an entry's name, where the other program sees it: a
// name that is no file name on every system becomes "entry" with its
// extension, if any.
std::string FileNameFor(const std::string& text) {
    const size_t slash = text.find_last_of("\\/");
    std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
    if (IsSafeEntryName(base) && WindowsNameProblem(base).empty()) return base;
    const size_t dot = base.find_last_of('.');
    const std::string other = dot == std::string::npos ? "entry" : "entry" + base.substr(dot);
    return WindowsNameProblem(other).empty() ? other : "entry";
}

}  // namespace

bool EntryCheckout::Take(Document& doc, int at) {
    Remove();
    if (!doc.CheckOpen()) return false;
    const EntryInfo entry = doc.Entry(at);
    if (entry.name.empty() && (at < 0 || at >= doc.EntryCount())) {
        LogMessage(&doc.Log(), LOG_ERROR, "Illegal index %d", at);
        return false;
    }
    std::vector<uint8_t> data;
    if (!doc.ReadEntryContents(at, data)) return false;
    const std::string temp = fileio::TemporaryFolder();
    if (temp.empty() || !fileio::MakePrivateFolder(temp + "arkvue-", folder)) {
        LogMessage(&doc.Log(), LOG_ERROR, "Could not create a temporary folder");
        folder.clear();
        return false;
    }
    name = entry.name;
    text = NameToUtf8(entry.name);
    index = at;
    compressed = entry.unpackedSize > 0;
    file = fileio::Join(folder, FileNameFor(text));
    BinaryFile out;
    const bool saved = out.Create(file, 0600, fileio::Durable::No) &&
                       out.Write(data.data(), data.size()) && out.Close();
    if (!saved) {
        LogMessage(&doc.Log(), LOG_ERROR, "Can't write %s", file.c_str());
        Remove();
        return false;
    }
    written = std::move(data);
    return true;
}

bool EntryCheckout::Changed() const {
    std::vector<uint8_t> now;
    return !file.empty() && (!fileio::ReadWholeFile(file, now) || now != written);
}

bool EntryCheckout::ChangedAgain() {
    std::vector<uint8_t> now;
    // A file that can't be read now is being written: its next change tells.
    if (file.empty() || !fileio::ReadWholeFile(file, now) || now == written || now == told)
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
        LogMessage(&doc.Log(), LOG_ERROR, "%s is no longer in the archive", text.c_str());
        return false;
    }
    std::vector<uint8_t> now;
    const bool read = fileio::ReadWholeFile(file, now);
    if (!read || !EngineOf(doc).ImportFile(name, file, compressed, at) || !doc.Commit()) {
        if (!read) LogMessage(&doc.Log(), LOG_ERROR, "Can't read %s", file.c_str());
        return false;
    }
    index = at;
    written = std::move(now);
    LogMessage(&doc.Log(), LOG_INFO, "Updated %s", text.c_str());
    return true;
}

void EntryCheckout::Remove() {
    if (!file.empty()) fileio::Remove(file, fileio::Durable::No);
    if (!folder.empty()) fileio::Remove(folder, fileio::Durable::No);
    file.clear();
    folder.clear();
    written = {};
    told = {};
    index = -1;
}
