/*
 * Builds the generated benchmark sets from fixed seeds and loads or splits the user's files.
 * Records are 64-byte little-endian rows whose positions random-walk and whose types come in runs.
 * Pixels form a BGRA image made from lattice value noise, colour gradients, shaded discs and
 * per-pixel grain. Random fills the set with whole 64-bit draws. Each generator produces exactly
 * kGeneratedSetSize bytes and leaves source empty. SplitChunks then hands out spans that borrow
 * from a set's bytes.
 */
#include "bench/data_sets.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/rng.h"

namespace {

// ---- structured binary records ----

void PutU8(std::vector<uint8_t>& out, uint32_t v) {
    // Only the low 8 bits are kept. The wider writers put the low byte first, so PutU16(0x1234)
    // writes 0x34 and then 0x12.
    out.push_back(static_cast<uint8_t>(v));
}
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    PutU8(out, v);
    PutU8(out, v >> 8);
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v);
    PutU16(out, v >> 16);
}
void PutF32(std::vector<uint8_t>& out, float v) {
    // The float's bit pattern is stored as a little-endian u32, with no conversion to an integer
    // value.
    PutU32(out, std::bit_cast<uint32_t>(v));
}

// What the records' names are made of: the unit kind for the record's type.
const char* const kKinds[] = {"Tank",      "Infantry", "Harvester", "Helicopter",
                              "Artillery", "Scout",    "Bunker",    "PowerPlant",
                              "Barracks",  "Refinery", "Turret",    "Jet"};

// The fields add up to 4+4 ids, 5×4 floats, 2+2+1+1+2 counters, 24 name bytes and a 4-byte parent:
// 64 in all.
constexpr size_t kRecordSize = 64;
// The name array is zero-initialised, so short names are zero-padded and snprintf truncates long
// ones to 23 characters plus the terminator.
constexpr size_t kRecordNameSize = 24;
static_assert(kGeneratedSetSize % kRecordSize == 0, "the set holds whole records");

// ---- pixels ----

constexpr int kImageWidth = 2048;
// 2048 × 1024 pixels × 4 bytes gives exactly 8 MiB.
constexpr int kImageHeight = 1024;
constexpr int kNoiseCell = 64;  // value-noise lattice spacing in pixels
static_assert(size_t{kImageWidth} * kImageHeight * 4 == kGeneratedSetSize,
              "the image fills the set exactly");
// With these divisions the lattice has one extra row and column, so the cell[1], cell[gw] and
// cell[gw+1] reads stay inside it.
static_assert(kImageWidth % kNoiseCell == 0 && kImageHeight % kNoiseCell == 0);

uint8_t Clamp255(int v) {
    // Values are clamped before narrowing, so 300 becomes 255 rather than wrapping to 44.
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

DataSet MakeRecords() {
    Rng rng(0x5EC0'4D5);
    std::vector<uint8_t> out;
    out.reserve(kGeneratedSetSize);
    uint32_t id = 1000;
    uint32_t type = 0;
    // Both positions start at world coordinate 2048, and each step stays clamped to 0..4096×16.
    int x = 2048 * 16, y = 2048 * 16;  // positions in 1/16 world units
    while (out.size() < kGeneratedSetSize) {
        const size_t start = out.size();
        id += static_cast<uint32_t>(rng.Range(1, 3));
        // Keeping the previous type whenever Chance(70) holds makes runs of the same type. New
        // types come from Below(24), but names use only twelve kinds.
        if (!rng.Chance(70)) type = rng.Below(24);  // objects come in groups of a kind
        x = std::clamp(x + rng.Range(-400, 400), 0, 4096 * 16);
        y = std::clamp(y + rng.Range(-400, 400), 0, 4096 * 16);
        // Health scales with type; for example, type 3 gives 250.
        const float maxHealth = static_cast<float>(100 + 50 * type);

        PutU32(out, id);
        PutU32(out, type);
        // Dividing by 16 turns a stored 32768 into 2048.0 world units.
        PutF32(out, static_cast<float>(x) / 16.0f);
        PutF32(out, static_cast<float>(y) / 16.0f);
        PutF32(out, static_cast<float>(rng.Range(0, 160)) / 4.0f);  // terrain height
        // Facing: mostly one of eight directions, sometimes anywhere.
        PutF32(out, rng.Chance(60) ? 0.785398163f * static_cast<float>(rng.Below(8))
                                   : 6.28318531f * static_cast<float>(rng.Below(3600)) / 3600);
        PutF32(out, rng.Chance(70) ? maxHealth
                                   : static_cast<float>(rng.Range(1, static_cast<int>(maxHealth))));
        PutU16(out, static_cast<uint32_t>(rng.Range(0, 30)));                       // ammo
        PutU16(out, rng.Chance(80) ? 0 : static_cast<uint32_t>(rng.Range(1, 12)));  // kills
        PutU8(out, rng.Below(4));                                                   // team
        PutU8(out, rng.Chance(85) ? 0x01 : rng.Below(256));                         // flags
        PutU16(out, static_cast<uint32_t>(rng.Range(1, 5)));                        // level
        char name[kRecordNameSize] = {};
        // type % 12 lets types 0 and 12 both map to "Tank". id % 10000 keeps four digits, so id
        // 12345 yields "Tank_2345".
        std::snprintf(name, sizeof name, "%s_%04u", kKinds[type % std::size(kKinds)],
                      static_cast<unsigned>(id % 10000));
        // The whole 24-byte array, padding included, is appended so every record keeps the same
        // size.
        out.insert(out.end(), name, name + sizeof name);
        // Ids start at 1000 and only grow, so subtracting a parent offset from Range(1, 200) stays
        // above zero.
        PutU32(out, rng.Chance(75) ? 0 : id - static_cast<uint32_t>(rng.Range(1, 200)));  // parent
        // If a field changes size without kRecordSize, the run stops here instead of emitting
        // misaligned records.
        if (out.size() - start != kRecordSize) std::abort();  // layout changed without the size
    }
    return {"records", std::move(out), {}};
}

DataSet MakePixels() {
    Rng rng(0x7E55'E11A);
    // Value noise: random heights on a lattice, interpolated bilinearly in
    // integers so that every platform produces the same pixels.
    constexpr int gw = kImageWidth / kNoiseCell + 1;
    // With 64-pixel cells the lattice is 33 × 17 points.
    constexpr int gh = kImageHeight / kNoiseCell + 1;
    std::vector<int> lattice(gw * gh);
    for (int& v : lattice) v = rng.Range(0, 255);

    struct Disc {
        int cx, cy, r, red, green, blue;
        bool translucent;
    };
    // A later disc overwrites the colour of an earlier one wherever they overlap, so the vector's
    // order decides which disc shows.
    std::vector<Disc> discs(14);
    for (Disc& d : discs) {
        d = {rng.Range(0, kImageWidth - 1),
             rng.Range(0, kImageHeight - 1),
             rng.Range(40, 220),
             rng.Range(0, 255),
             rng.Range(0, 255),
             rng.Range(0, 255),
             rng.Chance(30)};
    }

    std::vector<uint8_t> out(kGeneratedSetSize);
    uint8_t* op = out.data();
    for (int py = 0; py < kImageHeight; ++py) {
        const int gy = py / kNoiseCell, fy = py % kNoiseCell;
        for (int px = 0; px < kImageWidth; ++px) {
            const int gx = px / kNoiseCell, fx = px % kNoiseCell;
            const int* cell = &lattice[gy * gw + gx];
            const int top = cell[0] * (kNoiseCell - fx) + cell[1] * fx;
            const int bottom = cell[gw] * (kNoiseCell - fx) + cell[gw + 1] * fx;
            // The four corner weights sum to 64 × 64, so the result stays between 0 and 255. At fx
            // = fy = 32, for example, it is the plain average of the four corners.
            const int noise = (top * (kNoiseCell - fy) + bottom * fy) / (kNoiseCell * kNoiseCell);

            // Noise of 128 leaves the gradient unchanged, and the channels respond to it with
            // different strengths (/3, /2, /4).
            int red = 40 + py * 120 / kImageHeight + (noise - 128) / 3;
            int green = 60 + px * 80 / kImageWidth + (noise - 128) / 2;
            int blue = 180 - py * 100 / kImageHeight + (noise - 128) / 4;
            int alpha = 255;
            for (const Disc& d : discs) {
                const int dx = px - d.cx, dy = py - d.cy;
                const int d2 = dx * dx + dy * dy, r2 = d.r * d.r;
                if (d2 >= r2) continue;
                // Shade goes from 256 at the centre toward 128 at the rim; d2 = r2/2 gives 192.
                const int shade = 256 - d2 * 128 / r2;  // lit in the middle, darker at the rim
                red = d.red * shade / 256;
                green = d.green * shade / 256;
                blue = d.blue * shade / 256;
                // A translucent disc's alpha rises from 96 at its centre toward 255 at its rim.
                if (d.translucent) alpha = 96 + d2 * 159 / r2;
            }
            // The grain is drawn once per pixel and shared by the three colour channels, which are
            // written as blue, green, red, alpha.
            const int grain = rng.Range(-2, 2);
            *op++ = Clamp255(blue + grain);
            *op++ = Clamp255(green + grain);
            *op++ = Clamp255(red + grain);
            *op++ = Clamp255(alpha);
        }
    }
    return {"pixels", std::move(out), {}};
}

DataSet MakeIncompressible() {
    Rng rng(0xDEAD'BEEF'0001);
    std::vector<uint8_t> out(kGeneratedSetSize);
    // Each draw supplies eight bytes, low byte first, and the assert below keeps i + k inside the
    // vector.
    for (size_t i = 0; i < out.size(); i += 8) {
        const uint64_t v = rng.Next();
        for (size_t k = 0; k < 8; ++k) out[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    static_assert(kGeneratedSetSize % 8 == 0);
    return {"random", std::move(out), {}};
}

bool LoadFile(const std::string& path, DataSet& set, std::string& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path + ": " + ec.message();
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // The buffer is sized from file_size before reading. A file that yields fewer bytes fails the
    // stream, and the function reports it as unreadable.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()))) {
        error = path + ": cannot be read";
        return false;
    }
    // Only the file name is kept, and set.source is left as it was.
    set.name = std::filesystem::path(path).filename().string();
    set.bytes = std::move(bytes);
    return true;
}

std::vector<std::span<const uint8_t>> SplitChunks(const std::vector<uint8_t>& bytes,
                                                  size_t chunkSize) {
    std::vector<std::span<const uint8_t>> chunks;
    // The last piece may be short: 10 bytes in chunks of 4 give 4, 4 and 2. Empty bytes give no
    // pieces.
    for (size_t offset = 0; offset < bytes.size(); offset += chunkSize) {
        chunks.emplace_back(bytes.data() + offset, std::min(chunkSize, bytes.size() - offset));
    }
    return chunks;
}
