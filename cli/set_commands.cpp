// The commands over several archives: overlay, diff and grep.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "disk/file_io.h"
#include "document/archive_compare.h"
#include "document/archive_set.h"
#include "document/entry_search.h"
#include "document/name_lookup.h"
#include "paths/name_text.h"

namespace cli {

namespace {

// diff's and grep's exit statuses: 0 for none, 1 for some, 2 for trouble.
inline constexpr int kSome = 1;
inline constexpr int kTrouble = 2;

// Closes the archive and ends the batch before looking at closeFailed, since a failing close is
// what sets it; any trouble outweighs the found-or-not answer, so a failed close gives 2 even when
// differences were found.
int Status(Session& session, bool ok, bool some) {
    session.CloseArchive();
    session.EndBatch();
    if (!ok || session.closeFailed) return kTrouble;
    return some ? kSome : kOk;
}

// The archives the words name, in order: a folder stands for its archives.
bool ArchivesOf(const std::vector<std::string>& words, size_t from, Session& session,
                std::vector<std::string>& out) {
    // Paths are taken from index `from` on; grep passes 1 because its first word is the pattern. A
    // word that is not a folder is kept as it is, without checking that it is an archive.
    out.clear();
    for (size_t i = from; i < words.size(); ++i) {
        if (!fileio::IsFolder(session.doc.Disk(), words[i])) {
            out.push_back(words[i]);
            continue;
        }
        std::vector<std::string> inFolder;
        // A folder is replaced by its archives in the order ArchivesIn gives; on failure the
        // caller gets false and `out` holds only the archives gathered so far.
        if (!ArchiveSet::ArchivesIn(session.doc.Disk(), words[i], inFolder, session.sink))
            return false;
        out.insert(out.end(), inFolder.begin(), inFolder.end());
    }
    return true;
}

// Writes the bytes as they are with fwrite, with no format parsing and no stop at an embedded NUL
// as printf's %s would make.
void WriteRaw(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int Overlay(const Args& args) {
    Session session;
    std::vector<std::string> archives;
    ArchiveSet set;
    // Folders are expanded first, so `archives` and set.Archives() are indexed alike by the set's
    // archive numbers.
    if (!ArchivesOf(args.positional, 0, session, archives) ||
        !set.Load(session.doc.Disk(), archives, ThreadSetting(), session.sink))
        return session.Finish(false);
    set.SetFirstWins(args.Has("--first-wins"));
    // With --conflicts the set is asked only for the names it reports as conflicts; either way the
    // names come back in name order.
    const std::vector<size_t> names = set.InNameOrder(args.Has("--conflicts"));

    if (args.values.count("--extract")) {
        // Each archive gives its winners, in the names' order.
        std::vector<std::vector<int>> winners(archives.size());
        // Grouping each name's winner by archive lets each archive be opened once, with its
        // entries in the names' order.
        for (const size_t name : names) {
            const ArchiveSet::Version won = set.Winner(name);
            winners[won.archive].push_back(won.index);
        }
        bool ok = true;
        for (size_t archive = 0; archive < archives.size(); ++archive) {
            // An archive that wins no name is never opened.
            if (winners[archive].empty()) continue;
            // A failed open marks the run as failed but the remaining archives are still
            // extracted.
            if (!session.doc.Open(set.Archives()[archive], OpenMode::Read)) {
                ok = false;
                continue;
            }
            const BatchReport report = session.batches.Extract(
                winners[archive], args.Value("--extract"), Existing::Replace);
            // The batch is ended before the archive is closed; an extraction counts as good only
            // when every attempted entry succeeded or was skipped.
            session.EndBatch();
            ok = ok && report.succeeded + report.skipped == report.attempted;
            session.CloseArchive();
        }
        return session.Finish(ok);
    }

    const bool json = args.Has("--json");
    if (json) std::printf("{\"firstWins\": %s, \"names\": [", set.FirstWins() ? "true" : "false");
    bool first = true;
    for (const size_t name : names) {
        // The first version's spelling is the one shown, and the first version's archive is
        // reported as "archive" while the rest become "overrides".
        const std::vector<ArchiveSet::Version> versions = set.Versions(name);
        const std::string& spelled = set.Entry(versions[0]).name;
        if (json) {
            std::printf("%s{\"name\": %s, \"archive\": %s, \"overrides\": [", first ? "" : ", ",
                        JsonString(spelled).c_str(),
                        JsonPath(set.Archives()[versions[0].archive]).c_str());
            for (size_t k = 1; k < versions.size(); ++k) {
                std::printf("%s%s", k == 1 ? "" : ", ",
                            JsonPath(set.Archives()[versions[k].archive]).c_str());
            }
            std::printf("]}");
        } else {
            std::string line = PrintableName(spelled);
            for (const ArchiveSet::Version& version : versions) {
                line += '\t';
                line += Printable(set.Archives()[version.archive]);
            }
            line += "\n";
            WriteRaw(line);
        }
        first = false;
    }
    if (json) std::printf("]}\n");
    return session.Finish(true);
}

int Diff(const Args& args) {
    Session session;
    const std::string& pathA = args.positional[0];
    const std::string& pathB = args.positional[1];
    // A third word or more switches diff to comparing the named entries' texts instead of listing
    // the archives' differences.
    if (args.positional.size() > 2) {
        // The named entries' texts, as diff -u shows them.
        Document second(session.doc.Disk());
        // The second document logs into the session's sink, so its lines come out with the
        // first's; it is detached after closing.
        second.Log().AttachChild(&session.sink);
        const bool opened =
            session.doc.Open(pathA, OpenMode::Read) && second.Open(pathB, OpenMode::Read);
        bool ok = opened, some = false;
        // Once either open has failed, no entry is compared and the status is trouble.
        for (size_t i = 2; opened && i < args.positional.size(); ++i) {
            std::string name, diff;
            bool binary = false;
            // An unreadable name or a failed comparison marks trouble but the other names are
            // still compared.
            if (!EntryNameFromText(&session.sink, args.positional[i], name) ||
                !DiffEntryText(session.doc, second, name, diff, binary)) {
                ok = false;
                continue;
            }
            if (binary) {
                std::printf("Binary entries %s differ\n", PrintableName(name).c_str());
            } else {
                WriteRaw(diff);
            }
            // An empty diff of text entries means they are equal; a binary pair always counts as
            // differing.
            some = some || binary || !diff.empty();
        }
        // Close is called before `ok` is tested, so the second document is closed even after a
        // failure.
        ok = second.Close() && ok;
        second.Log().DetachChild(&session.sink);
        return Status(session, ok, some);
    }

    std::vector<ComparedEntry> entries;
    const Result compared =
        CompareArchives(session.doc.Disk(), pathA, pathB, ThreadSetting(), session.sink, entries);
    // When the comparison fails nothing is printed, not even the JSON opening, and the status is
    // 2.
    if (!compared) return Status(session, false, false);
    const bool stored = args.Has("--stored");
    const bool json = args.Has("--json");
    bool some = false;
    if (json)
        std::printf("{\"a\": %s, \"b\": %s, \"entries\": [", JsonPath(pathA).c_str(),
                    JsonPath(pathB).c_str());
    for (const ComparedEntry& entry : entries) {
        const char* letter = nullptr;
        const char* word = nullptr;
        switch (entry.status) {
            case EntryStatus::Same:
                break;
            case EntryStatus::Added:
                letter = "A", word = "added";
                break;
            case EntryStatus::Removed:
                letter = "D", word = "removed";
                break;
            case EntryStatus::Changed:
                letter = "M", word = "changed";
                break;
            // Entries whose bytes are stored differently are reported only with --stored;
            // otherwise, like Same, they leave letter null and are skipped.
            case EntryStatus::StoredDifferently:
                if (stored) letter = "T", word = "stored differently";
                break;
        }
        if (letter == nullptr) continue;
        if (json) {
            // `some` doubles as the "not first" flag for the JSON separators, since it turns true
            // only after an entry is printed.
            std::printf("%s{\"status\": \"%s\", \"name\": %s}", some ? ", " : "", word,
                        JsonString(entry.name).c_str());
        } else {
            WriteRaw(std::string(letter) + "\t" + PrintableName(entry.name) + "\n");
        }
        some = true;
    }
    if (json) std::printf("]}\n");
    return Status(session, true, some);
}

int Grep(const Args& args) {
    Session session;
    FindOptions options;
    options.ignoreCase = args.Has("--ignore-case");
    options.fixed = args.Has("--fixed-strings");
    options.words = args.Has("--word-regexp");
    // --files-with-matches takes precedence over --count when both are given.
    options.keep = args.Has("--files-with-matches") ? FindOptions::Keep::First
                   : args.Has("--count")            ? FindOptions::Keep::Count
                                                    : FindOptions::Keep::Lines;
    std::unique_ptr<EntrySearch> search;
    std::vector<std::string> archives;
    if (!EntrySearch::Make(args.positional[0], options, session.sink, search) ||
        !ArchivesOf(args.positional, 1, session, archives))
        return Status(session, false, false);
    const bool numbered = args.Has("--line-number");
    const bool json = args.Has("--json");
    // The archive prefix appears only when more than one archive is searched, so a single
    // archive's lines start with the entry name.
    const bool several = archives.size() > 1;
    bool some = false;
    const Result searched = search->SearchArchives(
        session.doc.Disk(), archives, ThreadSetting(), session.sink, [&](const EntryFound& found) {
            // `some` records whether any entry had a match, using found.count.
            some = some || found.count > 0;
            const std::string& archive = archives[found.archive];
            std::string out;
            if (json) {
                const std::string head =
                    "{\"archive\": " + JsonPath(archive) + ", \"entry\": " + JsonString(found.name);
                if (options.keep == FindOptions::Keep::Count) {
                    out = head + ", \"count\": " + std::to_string(found.count) + "}\n";
                } else if (options.keep == FindOptions::Keep::First || found.binary) {
                    out = head + ", \"binary\": " + (found.binary ? "true" : "false") + "}\n";
                } else {
                    for (const EntryFound::Line& line : found.lines) {
                        out += head + ", \"line\": " + std::to_string(line.number) +
                               ", \"text\": " + JsonPath(line.text) + "}\n";
                    }
                }
                WriteRaw(out);
                return true;
            }
            const std::string where =
                (several ? Printable(archive) + ":" : std::string()) + PrintableName(found.name);
            if (options.keep == FindOptions::Keep::Count) {
                out = where + ":" + std::to_string(found.count) + "\n";
            } else if (options.keep == FindOptions::Keep::First) {
                out = where + "\n";
            } else if (found.binary) {
                // A binary entry's matching lines are not printed, only a notice naming it.
                out = "Binary entry " + where + " matches\n";
            } else {
                for (const EntryFound::Line& line : found.lines) {
                    out += where + ":";
                    if (numbered) out += std::to_string(line.number) + ":";
                    out.append(line.text);
                    out += "\n";
                }
            }
            WriteRaw(out);
            return true;
        });
    // Status gets !some, so grep exits 1 when nothing matched and 0 when something did, and 2 when
    // the search failed.
    return Status(session, searched.Ok(), !some);
}

}  // namespace cli
