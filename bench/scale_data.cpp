/*
 * Generates the benchmark's synthetic data: archives in the BIG layout and folders of loose files.
 * Each archive generator first builds a plan of entries (name, unpacked size, content pool,
 * whether to compress) from a seeded Rng, then WriteArchive works out the directory's size, writes
 * every entry's data after an aligned gap, and finally seeks back to write the header and
 * directory over that gap. Entry contents are slices of the four byte pools that ScalePools builds
 * once in its constructor. WritePackedArchive goes one step further and compresses the whole
 * finished file, keeping an uncompressed copy beside it.
 */
#include "bench/scale_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "archive/big_format.h"
#include "bench/data_sets.h"
#include "bench/rng.h"
#include "codec/codec10fb.h"

namespace fs = std::filesystem;

namespace {

struct Kind {
    const char* folder;
    const char* extension;
    // Index into ScalePools::pools, in the order the constructor pushes them; pool 3 entries are
    // never planned as compressed.
    int pool;
};

// Folders and extensions as in a game's archive, with the data each holds.
const Kind kKinds[] = {
    {"data\\ini\\object", ".ini", 0},    {"data\\english\\lang", ".str", 0},
    {"art\\w3d\\units", ".w3d", 1},      {"data\\maps\\mission", ".map", 1},
    {"art\\textures\\units", ".tga", 2}, {"art\\textures\\terrain", ".dds", 2},
    {"data\\audio\\sounds", ".wav", 3},  {"data\\audio\\speech", ".mp3", 3},
    {"shaders\\compiled", ".fx", 0},     {"window\\menus", ".wnd", 0},
};
const char* const kWords[] = {"alpha", "bravo",  "heavy",  "light",  "north",    "desert",
                              "urban", "winter", "damage", "idle",   "attack",   "destroyed",
                              "tank",  "jet",    "bunker", "rocket", "infantry", "harvester"};

// Mostly small, a few of some megabytes: log-uniform from 8 bytes to 64 KB,
// and one in a thousand between 1 and 4 MB. About 10 KB on average, so
// 100,000 entries make about 1 GB.
size_t EntrySize(Rng& rng) {
    // One draw in a thousand: 1 MiB plus Below(3 MiB), so from 1 MiB up to one byte short of 4
    // MiB.
    if (rng.Below(1000) == 0) return (size_t{1} << 20) + rng.Below(3u << 20);
    // The fraction Below(2^30)/2^30 lies in [0, 1), so the exponent lies in [3, 16) and sizes run
    // from 8 to 65535 bytes; a fraction of 0.5 gives 2^9.5, about 724 bytes.
    const double exponent = 3.0 + 13.0 * (rng.Below(1u << 30) / double(1u << 30));
    return static_cast<size_t>(std::exp2(exponent));
}

// Aims for a total length of 20 to 80 characters. Words are appended until folder, separator, stem
// and a four-character extension reach the target. For example, "data\ini\object" (15) with the
// stem "tank_000042" (11) makes 31, so a target of 40 adds two more words.
std::string EntryName(Rng& rng, const Kind& kind, size_t index) {
    const size_t target = 20 + rng.Below(61);
    char number[16];
    std::snprintf(number, sizeof number, "%06zu", index);
    std::string stem = std::string(rng.Pick(kWords)) + "_" + number;
    const std::string folder = kind.folder;
    while (folder.size() + 1 + stem.size() + 4 < target) {
        stem += '_';
        stem += rng.Pick(kWords);
    }
    // The last word added can overshoot the target, and a long folder can pass 80 on its own,
    // hence the cut below.
    std::string name = folder + "\\" + stem + kind.extension;
    // Long folders make some names longer than asked; cut the folder instead,
    // never to a name that starts at the root.
    if (name.size() > 80) name = name.substr(name.size() - 80);
    while (name.front() == '\\') name.erase(0, 1);
    return name;
}

// Failures are left in the stream's state for the caller to check.
void WriteAll(std::ofstream& out, const std::vector<uint8_t>& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// size is the entry's unpacked size; the stored size is known only after any compression.
struct Planned {
    std::string name;
    size_t size;
    int pool;
    bool compress;
};

ScaleArchive WriteArchive(const ScalePools& pools, const std::string& path,
                          const std::vector<Planned>& plan, uint64_t seed) {
    using namespace bigformat;
    ScaleArchive result;
    result.path = path;
    result.entries = plan.size();
    // Every record's size depends only on its name, so the whole directory's size is known before
    // any data is written. Data then starts at the next multiple of kAlignment: with an alignment
    // of 16, a 1000-byte directory would put data at 1008.
    int64_t headerSize = kHeaderSize + kDirectoryEndSize;
    for (const Planned& p : plan) headerSize += static_cast<int64_t>(RecordSize(p.name.size()));
    const int64_t dataStart = (headerSize + kAlignment - 1) / kAlignment * kAlignment;
    result.directoryBytes = headerSize;

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("can't write " + path);
    // Zeros hold the place of the header and directory, so entries can be written in order; the
    // real directory is written over them once every offset is known.
    out.write(std::string(static_cast<size_t>(dataStart), '\0').data(), dataStart);
    std::string directory(kHeaderSize, '\0');
    int64_t at = dataStart;
    // A stream of its own, apart from the one a caller used with the same seed to plan names and
    // sizes.
    Rng rng(seed ^ 0xDA7A);
    std::vector<uint8_t> data;
    for (const Planned& p : plan) {
        pools.Fill(p.pool, rng.Next(), p.size, data);
        result.unpackedBytes += static_cast<int64_t>(data.size());
        result.largestEntry =
            std::max<int64_t>(result.largestEntry, static_cast<int64_t>(data.size()));
        // unpackedBytes and largestEntry count the bytes before compression; the record below
        // stores the size after it.
        if (p.compress) {
            const auto unpacked = static_cast<int64_t>(data.size());
            // When compression fails the entry is stored unpacked, and only successful ones are
            // counted.
            if (Compress10FB(data)) {
                ++result.compressedEntries;
                result.compressedUnpackedBytes += unpacked;
            }
        }
        WriteAll(out, data);
        directory +=
            EncodeRecord(static_cast<int32_t>(at), static_cast<int32_t>(data.size()), p.name);
        at += static_cast<int64_t>(data.size());
    }
    directory.append(kDirectoryEndSize, '\0');
    // The header takes the final file length, the entry count and the directory's size, which is
    // why it is written last.
    EncodeHeader(reinterpret_cast<uint8_t*>(directory.data()), static_cast<int32_t>(at),
                 static_cast<int32_t>(plan.size()), static_cast<int32_t>(headerSize));
    out.seekp(0);
    out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
    out.close();
    // Checked after close so that errors surfacing when the stream flushes are also caught.
    if (!out) throw std::runtime_error("can't write " + path);
    result.fileBytes = at;
    return result;
}

}  // namespace

ScalePools::ScalePools() {
    pools.push_back(MakeIniText().bytes);
    pools.push_back(MakeRecords().bytes);
    pools.push_back(MakePixels().bytes);
    pools.push_back(MakeIncompressible().bytes);
}

// Copies `size` bytes from the pool, starting at `start` modulo its length and wrapping to the
// pool's beginning. With a 1000-byte pool, start 2950 and size 120, it copies bytes 950 to 999,
// then 0 to 69.
void ScalePools::Fill(int kind, uint64_t start, size_t size, std::vector<uint8_t>& out) const {
    const std::vector<uint8_t>& pool = pools[static_cast<size_t>(kind)];
    out.resize(size);
    size_t from = static_cast<size_t>(start % pool.size());
    for (size_t done = 0; done < size;) {
        const size_t n = std::min(size - done, pool.size() - from);
        std::copy_n(pool.begin() + static_cast<std::ptrdiff_t>(from), n,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
        from = 0;
    }
}

// Kind, size, compression draw and name come from one Rng in that order, so any change to the
// order changes every archive made from a seed.
ScaleArchive WriteScaleArchive(const ScalePools& pools, const std::string& path, size_t count,
                               uint64_t seed, int compressedPercent) {
    Rng rng(seed);
    std::vector<Planned> plan;
    plan.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Kind& kind = rng.Pick(kKinds);
        const size_t size = EntrySize(rng);
        // 10FB can't hold an empty entry or more than 16 MB.
        const bool compress =
            kind.pool != 3 && size >= 64 && rng.Chance(static_cast<uint32_t>(compressedPercent));
        plan.push_back({EntryName(rng, kind, i), size, kind.pool, compress});
    }
    return WriteArchive(pools, path, plan, seed);
}

// Every entry has the same size and comes from pool 0, uncompressed.
ScaleArchive WriteNamedArchive(const ScalePools& pools, const std::string& path,
                               const std::vector<std::string>& names, size_t size, uint64_t seed) {
    std::vector<Planned> plan;
    plan.reserve(names.size());
    for (const std::string& name : names) plan.push_back({name, size, 0, false});
    return WriteArchive(pools, path, plan, seed);
}

// Files are spread over ten subfolders, part0 to part9, by index modulo 10; the returned total is
// their byte count.
int64_t WriteScaleFiles(const ScalePools& pools, const std::string& folder, size_t count,
                        uint64_t seed) {
    Rng rng(seed);
    int64_t total = 0;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < count; ++i) {
        const Kind& kind = rng.Pick(kKinds);
        const fs::path dir = fs::path(folder) / ("part" + std::to_string(i % 10));
        fs::create_directories(dir);
        char name[32];
        std::snprintf(name, sizeof name, "mod_%04zu%s", i, kind.extension);
        pools.Fill(kind.pool, rng.Next(), EntrySize(rng), data);
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        WriteAll(out, data);
        if (!out) throw std::runtime_error("can't write " + (dir / name).string());
        total += static_cast<int64_t>(data.size());
    }
    return total;
}

// Adds entries, each capped at 256 KiB, until their sizes plus their directory records reach
// `bytes`. The returned figures describe the archive before the whole file is packed.
ScaleArchive WritePackedArchive(const ScalePools& pools, const std::string& path, int64_t bytes) {
    Rng rng(0x9ACCED);
    std::vector<Planned> plan;
    int64_t planned = 0;
    for (size_t i = 0; planned < bytes; ++i) {
        const Kind& kind = rng.Pick(kKinds);
        const size_t size = std::min<size_t>(EntrySize(rng), 256 * 1024);
        plan.push_back({EntryName(rng, kind, i), size, kind.pool, false});
        planned += static_cast<int64_t>(size + bigformat::RecordSize(plan.back().name.size()));
    }
    ScaleArchive result = WriteArchive(pools, path, plan, 0x9ACCED);
    // The ".plain" copy keeps the unpacked archive before the file is overwritten by its packed
    // form.
    fs::copy_file(path, path + ".plain", fs::copy_options::overwrite_existing);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    in.close();
    // The whole file, header included, is compressed as one 10FB stream.
    if (!Compress10FB(whole)) throw std::runtime_error("can't pack " + path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    WriteAll(out, whole);
    return result;
}

ScaleArchive WriteGameFolders(const ScalePools& pools, const std::string& path, size_t count) {
    Rng rng(0x6A3E);
    std::vector<Planned> plan;
    plan.reserve(count);
    // A thousand entries per group folder: index 12345 goes to group012.
    for (size_t i = 0; i < count; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "Data\\Art\\Textures\\group%03zu\\tex_%06zu.tga", i / 1000,
                      i);
        // Each entry gets 100 to 620 bytes from pool 0, 1 or 2.
        plan.push_back({name, 100 + rng.Below(521), rng.Range(0, 2), false});
    }
    return WriteArchive(pools, path, plan, 0x6A3E);
}

int64_t WriteSmallFiles(const ScalePools& pools, const std::string& folder, size_t count) {
    Rng rng(0x5A11);
    int64_t total = 0;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "group%03zu/file_%06zu.ini", i / 1000, i);
        const fs::path file = fs::path(folder) / name;
        // Each block of a thousand files shares one folder, so the folder is created only at the
        // first file of each block.
        if (i % 1000 == 0) fs::create_directories(file.parent_path());
        pools.Fill(rng.Range(0, 2), rng.Next(), 100 + rng.Below(521), data);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        WriteAll(out, data);
        if (!out) throw std::runtime_error("can't write " + file.string());
        total += static_cast<int64_t>(data.size());
    }
    return total;
}
