// Journals of every kind, random or bent from ones this program writes, all
// with valid checksums, beside a random archive. The folder around it also
// holds canary files, a neighbouring folder, links out (dangling and not)
// and FIFOs under the names the program makes, and files of ours in the
// temporary folder. The archive is then opened as a reader, as the window
// opens it and as an editor that changes it: nothing outside the archive and
// its own files may be created, changed, renamed or removed, and nothing may
// crash or hang. Last, another archive is extracted or exported into a
// folder holding links out (to folders, to files, dangling), FIFOs and files
// where the entries' folders go: nothing outside that folder may change.
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "archive/big_file.h"
#include "archive/journal.h"
#include "codec/codec10fb.h"
#include "document/document.h"
#include "document/document_batches.h"
#include "fuzz/fuzz_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The names the program makes beside mod/x.big, and names that look alike.
const char* const kPlanted[] = {
    "x.big-journal-new", "~x.big",           "~x00.big",           "~x01.big",
    "~x.big-journal",    "~x00.big-journal", "~x.big-journal-new", "~~x.big",
};

// Names a journal may hold: its own shapes, and every way out.
std::string JournalName(fuzz::Input& in, const fs::path& box, const std::string& temp) {
    switch (in.Byte() % 20) {
        case 0:
            return "";
        case 1:
            return "~x.big";
        case 2:
            return "~x00.big";
        case 3:
            return "~x01.big";
        case 4:
            return "x.big";
        case 5:
            return "readme.txt";
        case 6:
            return "../out/canary";
        case 7:
            return (box / "out" / "canary").string();
        case 8:
            return "../neighbour/file.txt";
        case 9:
            return "sub/x";
        case 10:
            return "..\\out\\canary";
        case 11:
            return "C:\\out\\canary";
        case 12:
            return "\\\\server\\share\\canary";
        case 13:
            return "\\\\?\\C:\\out\\canary";
        case 14:
            return temp;
        case 15:
            return (box / "tmp" / "bigZZZZZZ").string();
        case 16:
            return (box / "mod" / "~x.big").string();
        case 17:
            return "~x.big-journal";
        case 18:
            return "..";
        default:
            return in.Name(12);
    }
}

int64_t Number(fuzz::Input& in, int64_t archiveLength) {
    switch (in.Byte() % 10) {
        case 0:
            return 0;
        case 1:
            return 15;
        case 2:
            return 16;
        case 3:
            return archiveLength;
        case 4:
            return archiveLength + 1;
        case 5:
            return archiveLength - 1;
        case 6:
            return int64_t{1} << 40;
        case 7:
            return INT64_MIN;
        case 8:
            return -1;
        default:
            return static_cast<int64_t>(in.Below(static_cast<size_t>(archiveLength) + 64));
    }
}

Journal MakeJournal(fuzz::Input& in, const fs::path& box, const std::string& temp,
                    int64_t archiveLength) {
    Journal j;
    j.kind = static_cast<Journal::Kind>(1 + in.Byte() % 3);
    j.length = Number(in, archiveLength);
    j.newFile = JournalName(in, box, temp);
    j.workingCopy = JournalName(in, box, temp);
    j.dirty = in.Byte() % 2;
    j.newFileChecksum = in.Byte() % 2 ? 0 : static_cast<uint32_t>(in.Below(65536));
    for (size_t pages = in.Byte() % 4; pages > 0; --pages)
        j.pages.push_back({Number(in, archiveLength), in.Bytes(in.Below(40))});
    return j;
}

using Snapshot = std::map<std::string, std::string>;

// Everything below `root`: a file's bytes, a link's target, a kind.
Snapshot Take(const fs::path& root) {
    Snapshot all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // Lexically: a link named by its own place, not by where it leads.
        const std::string name = it->path().lexically_relative(root).generic_string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            all[name] = "link to " + fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(status)) {
            std::vector<uint8_t> bytes;
            fuzz::ReadFile(it->path(), bytes);
            all[name] = "file " + std::string(bytes.begin(), bytes.end());
        } else {
            all[name] = fs::is_directory(status) ? "folder" : "other";
        }
    }
    return all;
}

// A name in mod/ that the program makes for x.big: its journals, working
// copies and theirs.
bool OwnName(const std::string& name) {
    if (name.rfind("mod/", 0) != 0) return false;
    const std::string file = name.substr(4);
    return file == "x.big" || file.rfind("x.big-journal", 0) == 0 || file.rfind('~', 0) == 0;
}

// Outside the archive's own files (and `scratch`, a folder written into)
// nothing changed: every planted link, FIFO, folder and canary is as it was,
// and nothing new appeared.
void Check(const Snapshot& before, const fs::path& box, const std::string& scratch = "tmp/") {
    const Snapshot after = Take(box);
    const auto free = [&](const std::string& name) {
        return name.rfind("tmp/", 0) == 0 || name.rfind(scratch, 0) == 0;
    };
    for (const auto& [name, what] : before) {
        if (free(name)) continue;  // our own temporary files
        auto found = after.find(name);
        const bool own = OwnName(name) && what.rfind("file ", 0) == 0;
        if (own) continue;  // a file of ours may change or go
        if (found == after.end() || found->second != what) std::abort();
    }
    for (const auto& [name, what] : after) {
        if (before.count(name) == 0 && !OwnName(name) && !free(name)) std::abort();
    }
}

// Entry names that lead into what is planted in the destination, and
// spellings of one place.
const char* const kIntoPlanted[] = {
    "ln\\x", "ln\\s\\y", "deep\\ln\\x", "gone\\x", "fifo", "fifo\\x", "file\\x",
    "ln",    "a\\b",     "a\\\\b",      "a\\.\\b", "A\\B", "ok\\x",   "lnf\\x",
};

// Extracts or exports an archive of such names into box/dest, where links
// out, FIFOs and files stand: only box/dest may change.
void ExtractAmongLinks(fuzz::Input& in, const fs::path& box, const std::string& source) {
    const fs::path dest = box / "dest";
    fs::create_directories(dest / "deep");
    for (const char* name : {"ln", "deep/ln", "gone", "fifo", "file", "lnf", "ok"}) {
        const fs::path at = dest / name;
        std::error_code ec;
        switch (in.Byte() % 6) {
            case 0:
                fs::create_directory_symlink(box / "out", at, ec);
                break;
            case 1:
                fs::create_symlink(box / "out" / "missing", at, ec);
                break;
            case 2:
                fs::create_symlink(box / "out" / "canary", at, ec);
                break;
#ifndef _WIN32
            case 3:
                mkfifo(at.c_str(), 0600);
                break;
#endif
            case 4:
                fuzz::WriteFile(at, reinterpret_cast<const uint8_t*>(name), 2);
                break;
            default:
                break;
        }
    }
    const std::string archive = (box / "src" / "e.big").string();
    std::vector<std::string> names;
    {
        CBigFile big;
        if (!big.Create(archive)) std::abort();
        for (size_t n = 1 + in.Byte() % 6; n > 0; --n) {
            const size_t pick = in.Byte() % (std::size(kIntoPlanted) + 2);
            names.push_back(pick < std::size(kIntoPlanted) ? kIntoPlanted[pick] : in.Name(8));
            big.ImportFile(names.back(), source, in.Byte() % 2);
        }
    }
    const Snapshot before = Take(box);
    {
        Document doc;
        doc.SetThreads(1 + in.Byte() % 3);
        if (!doc.Open(archive, OpenMode::Read)) std::abort();
        DocumentBatches batches(doc);
        switch (in.Byte() % 3) {
            case 0:
                batches.Export(names, dest.string());
                break;
            case 1:
                batches.Extract(batches.AllEntries(), dest.string(), Existing::Keep);
                break;
            default:
                batches.Extract(batches.AllEntries(), dest.string());
                break;
        }
    }
    Check(before, box, "dest/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const fs::path box = fuzz::FreshFolder();
    for (const char* folder : {"mod", "out", "neighbour", "tmp", "src"})
        fs::create_directories(box / folder);
        // Our temporary files go to a folder of the box.
#ifdef _WIN32
    _putenv_s("TMP", (box / "tmp").string().c_str());
#else
    setenv("TMPDIR", (box / "tmp").string().c_str(), 1);
#endif
    const std::string archive = (box / "mod" / "x.big").string();
    const std::string source = (box / "src" / "new.txt").string();
    const std::string temp = (box / "tmp" / "bigAb12Z9").string();
    {
        const std::vector<uint8_t> text = in.Bytes(in.Below(64));
        fuzz::WriteFile(source, text.data(), text.size());
        CBigFile big;
        if (!big.Create(archive)) std::abort();
        for (size_t n = in.Byte() % 4; n > 0; --n)
            big.ImportFile(in.Name(8), source, in.Byte() % 2);
    }
    if (in.Byte() % 3 == 0) {  // packed
        std::vector<uint8_t> bytes;
        fuzz::ReadFile(archive, bytes);
        if (Compress10FB(bytes)) fuzz::WriteFile(archive, bytes.data(), bytes.size());
    }
    for (const char* name : {"out/canary", "neighbour/file.txt", "mod/readme.txt"})
        fuzz::WriteFile(box / name, reinterpret_cast<const uint8_t*>(name), 4);
    // A working copy of ours in the temporary folder, as a journal may name.
    if (in.Byte() % 2) fuzz::WriteFile(temp, data, std::min<size_t>(size, 32));

    std::vector<uint8_t> archiveBytes;
    fuzz::ReadFile(archive, archiveBytes);
    const auto length = static_cast<int64_t>(archiveBytes.size());
    for (const char* name : kPlanted) {
        const fs::path at = box / "mod" / name;
        std::error_code ec;
        switch (in.Byte() % 7) {
            case 0: {  // a file of ours: an archive or anything
                const std::vector<uint8_t> bytes =
                    in.Byte() % 2 ? archiveBytes : in.Bytes(in.Below(64));
                fuzz::WriteFile(at, bytes.data(), bytes.size());
                break;
            }
            case 1:
                fs::create_directory(at, ec);
                break;
#ifndef _WIN32
            case 2:
                fs::create_symlink(box / "out" / "canary", at, ec);
                break;
            case 3:
                fs::create_symlink(box / "out" / ("missing-" + std::string(name)), at, ec);
                break;
            case 4:
                mkfifo(at.c_str(), 0600);
                break;
#endif
            default:
                break;
        }
    }
    // The journal itself: crafted, a link or a FIFO, and journals of the
    // working copies.
    const fs::path journalPath = box / "mod" / "x.big-journal";
    switch (in.Byte() % 6) {
#ifndef _WIN32
        case 0:
            fs::create_symlink(box / "out" / "canary", journalPath);
            break;
        case 1:
            mkfifo(journalPath.c_str(), 0600);
            break;
#endif
        default: {
            std::vector<uint8_t> bytes = journal::Encode(MakeJournal(in, box, temp, length));
            if (in.Byte() % 4 == 0 && !bytes.empty())  // cut short
                bytes.resize(in.Below(bytes.size()));
            fuzz::WriteFile(journalPath, bytes.data(), bytes.size());
            break;
        }
    }
    for (const char* copy : {"~x.big-journal", "~x00.big-journal"}) {
        const fs::path at = box / "mod" / copy;
        if (fs::exists(at) && fs::is_regular_file(fs::symlink_status(at)) && in.Byte() % 2) {
            const std::vector<uint8_t> bytes = journal::Encode(MakeJournal(in, box, temp, length));
            fuzz::WriteFile(at, bytes.data(), bytes.size());
        }
    }

    const Snapshot before = Take(box);
    for (auto access :
         {CBigFile::Access::Read, CBigFile::Access::EditOrRead, CBigFile::Access::Edit}) {
        CBigFile big;
        big.SetLockWait(std::chrono::milliseconds(20));
        if (big.Open(archive, access)) {
            std::vector<uint8_t> contents;
            for (int i = 0; i < big.EntryCount(); ++i) big.ReadEntryContents(i, contents);
            if (!big.IsReadOnly()) {
                big.ImportFile("new.txt", source, in.Byte() % 2);
                if (big.EntryCount() > 1 && in.Byte() % 2) big.DeleteEntryAt(0);
                if (in.Byte() % 4 == 0) big.Rebuild();
            }
        }
        big.Close();
        Check(before, box);
    }
    ExtractAmongLinks(in, box, source);
    return 0;
}
