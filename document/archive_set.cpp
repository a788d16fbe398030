/*
 * Builds a read-only, merged view of several archives' directories. ArchivesIn lists a folder's
 * .big files. Load reads each directory on its own Document in parallel and groups the entries by
 * name. The query methods then say which archive wins each name. Entries stay where they were
 * loaded and are never moved: Reorder only rewrites the place and loadAt maps, so Versions, Winner
 * and Entry translate between load and place on each call. The queries index starts and held
 * without checks, so they expect a successful Load first.
 */
#include "document/archive_set.h"

#include <algorithm>
#include <memory>

#include "disk/file_io.h"
#include "document/line_keeper.h"
#include "document/name_groups.h"
#include "log/log_target.h"
#include "paths/name_text.h"
#include "threads/parallel.h"

namespace {

bool EndsWithBig(const std::string& name) {
    // A name must be longer than four bytes, so a file named only ".big" is not taken. The suffix
    // is compared by the entry-name rule, so ".BIG" matches too.
    return name.size() > 4 && SameEntryName(std::string_view(name).substr(name.size() - 4), ".big");
}

// One archive's directory, read without keeping it open.
Result ReadDirectory(fileio::Env& env, const std::string& path, std::vector<EntryInfo>& out,
                     CLogTarget& lines) {
    // Each call gets a Document of its own, which lets Load run several of these on separate
    // threads. The document's lines reach `lines` while the child is attached.
    Document doc(env);
    doc.Log().AttachChild(&lines);
    Result result = doc.Open(path, OpenMode::Walk);
    if (result) result = doc.WalkEntries([&out](const EntryInfo& e) { out.push_back(e); });
    // Close runs even after a failed open or walk. Its failure is kept only when nothing failed
    // before, so the first failure is the one returned.
    const Result closed = doc.Close();
    if (result && !closed) result = closed;
    doc.Log().DetachChild(&lines);
    return result;
}

}  // namespace

Result ArchiveSet::ArchivesIn(fileio::Env& env, const std::string& folder,
                              std::vector<std::string>& out, CLogTarget& log) {
    std::vector<fileio::FolderItem> items;
    // On failure `out` is left as it was.
    if (!fileio::ListFolder(env, folder, items)) {
        return FailWith(&log, Failure::Io, "Can't read the folder " + folder);
    }
    std::vector<std::string> names;
    for (const fileio::FolderItem& item : items) {
        if (!item.isFolder && EndsWithBig(item.name)) names.push_back(item.name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Names that EntryNameLess holds equal fall back to a byte compare, so "A.big" and "a.big"
        // always come out in the same order.
        return EntryNameLess(a, b) || (!EntryNameLess(b, a) && a < b);
    });
    out.clear();
    for (const std::string& name : names) out.push_back(fileio::Join(folder, name));
    return {};
}

Result ArchiveSet::Load(fileio::Env& env, const std::vector<std::string>& archives,
                        unsigned threadSetting, CLogTarget& log) {
    const unsigned threads = ThreadsFor(threadSetting);
    const size_t count = archives.size();
    std::vector<std::vector<EntryInfo>> read(count);
    std::vector<LineKeeper> lines(count);
    std::vector<Result> results(count);
    // Each task writes only its own slot of read, lines and results, so the tasks share no slot.
    ParallelFor(count, threads,
                [&](size_t i) { results[i] = ReadDirectory(env, archives[i], read[i], lines[i]); });
    Result failed;
    // Lines are replayed in archive order after every task has finished, so the log reads the same
    // however the threads ran. `failed` keeps the first failing archive's result.
    for (size_t i = 0; i < count; ++i) {
        lines[i].Replay(log);
        if (!results[i] && failed) failed = results[i];
    }
    *this = ArchiveSet();
    if (!failed) return failed;

    // Each name's versions in load order: a name's group, then the groups'
    // versions laid one after the other.
    size_t total = 0;
    for (const auto& directory : read) total += directory.size();
    NameGroups groups(total);
    std::vector<std::pair<uint32_t, int32_t>> versions;  // (group, index) by load
    std::vector<uint32_t> groupOf;
    std::vector<uint32_t> lastLoad;  // by group: the last archive that held it, + 1
    groupOf.reserve(total);
    std::vector<uint32_t> counts;
    for (size_t load = 0; load < count; ++load) {
        const auto& directory = read[load];
        for (size_t index = 0; index < directory.size(); ++index) {
            // A group number equal to counts.size() is taken as a new name, so Add is relied on to
            // number names from 0 in the order it first sees them.
            const uint32_t group = groups.Add(directory[index].name);
            if (group == counts.size()) {
                counts.push_back(0);
                lastLoad.push_back(0);
            }
            // An archive's second entry of a name stays out of the set.
            if (lastLoad[group] == load + 1) {
                groupOf.push_back(UINT32_MAX);
                continue;
            }
            // Storing load + 1 keeps 0 for a name no archive has held yet. If archive 0 holds "a"
            // twice, the first sets lastLoad to 1, and the second sees 1 == 0 + 1 and is marked
            // UINT32_MAX.
            lastLoad[group] = static_cast<uint32_t>(load + 1);
            ++counts[group];
            groupOf.push_back(group);
        }
    }
    // This is a counting sort: the prefix sums of counts give each name its slice of held. For
    // example, counts {2, 1} give starts {0, 2, 3}.
    starts.assign(counts.size() + 1, 0);
    for (size_t g = 0; g < counts.size(); ++g) starts[g + 1] = starts[g] + counts[g];
    held.resize(starts.back());
    // These are write cursors, one per name, each starting at its slice's first slot.
    std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
    size_t at = 0;
    // This pass walks the entries in the same order as the first, so `at` lines up with groupOf.
    // Loads rise as it goes, so each name's slice ends up in load order.
    for (size_t load = 0; load < count; ++load) {
        for (size_t index = 0; index < read[load].size(); ++index, ++at) {
            const uint32_t group = groupOf[at];
            if (group != UINT32_MAX)
                held[filled[group]++] = {static_cast<uint32_t>(load), static_cast<int32_t>(index)};
        }
    }
    paths = archives;
    directories = std::move(read);
    place.resize(count);
    // Right after a load, each archive's place equals its load.
    for (size_t i = 0; i < count; ++i) place[i] = i;
    loadAt = place;
    return {};
}

void ArchiveSet::Reorder(const std::vector<size_t>& order) {
    // A list of the wrong size is ignored. Otherwise each present place is expected exactly once.
    if (order.size() != paths.size()) return;
    // `order` names present places.
    std::vector<std::string> reordered;
    std::vector<size_t> loads;
    // Example: with places {0, 1, 2} and order {2, 0, 1}, the archive at place 2 moves to place 0,
    // and its load's entry in place becomes 0.
    for (size_t now = 0; now < order.size(); ++now) {
        reordered.push_back(paths[order[now]]);
        loads.push_back(loadAt[order[now]]);
        place[loads.back()] = now;
    }
    paths = std::move(reordered);
    loadAt = std::move(loads);
}

std::vector<ArchiveSet::Version> ArchiveSet::Versions(size_t name) const {
    std::vector<Version> out;
    for (uint32_t k = starts[name]; k < starts[name + 1]; ++k)
        out.push_back({place[held[k].first], held[k].second});
    // An archive holds at most one version of a name, so the places are distinct and the unstable
    // sort still yields one order: ascending places when the first wins, descending otherwise.
    std::sort(out.begin(), out.end(), [this](const Version& a, const Version& b) {
        return firstWins ? a.archive < b.archive : a.archive > b.archive;
    });
    return out;
}

ArchiveSet::Version ArchiveSet::Winner(size_t name) const {
    // Every name has at least one version, because its first occurrence is always counted. The
    // scan keeps the lowest current place when the first wins, else the highest.
    Version best{place[held[starts[name]].first], held[starts[name]].second};
    for (uint32_t k = starts[name] + 1; k < starts[name + 1]; ++k) {
        const size_t archive = place[held[k].first];
        if (firstWins ? archive < best.archive : archive > best.archive)
            best = {archive, held[k].second};
    }
    return best;
}

const EntryInfo& ArchiveSet::Entry(Version version) const {
    // version.archive is a place; loadAt turns it back into the load that indexes directories.
    return directories[loadAt[version.archive]][static_cast<size_t>(version.index)];
}

std::vector<size_t> ArchiveSet::InNameOrder(bool conflictsOnly) const {
    std::vector<size_t> names;
    std::vector<std::string_view> spelled;
    for (size_t n = 0; n < NameCount(); ++n) {
        if (conflictsOnly && VersionCount(n) < 2) continue;
        names.push_back(n);
        // The spelling sorted by is the earliest-loaded archive's, whichever archive wins. The
        // views point into directories, so they stay valid as long as the set is unchanged.
        const auto [load, index] = held[starts[n]];
        spelled.push_back(directories[load][static_cast<size_t>(index)].name);
    }
    std::vector<size_t> ordered;
    ordered.reserve(names.size());
    // InEntryNameOrder returns positions into spelled, which are mapped back to name numbers here.
    for (const size_t k : InEntryNameOrder(spelled)) ordered.push_back(names[k]);
    return ordered;
}
