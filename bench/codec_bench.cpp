// Codec benchmark: 10FB encode and decode beside zlib, LZ4 and zstd, on the
// same data cut into the same chunks, summed up in one table at the end.
//
//   codec_bench [benchmark flags] [file...]
//
// Flags starting with --benchmark_ go to Google Benchmark (e.g.
// --benchmark_filter=pixels); every other argument is a file to measure
// beside the generated data sets.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/codecs.h"
#include "bench/data_sets.h"
#include "bench/table_reporter.h"
#include "codec/codec10fb.h"

namespace {

// The largest input one 10FB stream can describe; longer data is cut into
// chunks of this size, and every codec gets the same chunks.
constexpr size_t kChunkSize = static_cast<size_t>(k10FBMaxSize);

// Long enough for steady figures, short enough that the whole run (6 sets x
// 8 codecs x 2 directions) stays within a few minutes on two cores.
constexpr double kMinSeconds = 0.5;

struct PreparedSet {
    DataSet data;
    std::vector<std::span<const uint8_t>> chunks;
};

// One data set with one codec: what the benchmarks of a table row run on.
struct Case {
    const PreparedSet* set;
    const Codec* codec;
    std::vector<std::vector<uint8_t>> packed;  // the codec's output, chunk by chunk
};

void PrintUsage() {
    std::printf(
        "usage: codec_bench [--benchmark_... flags] [file...]\n"
        "Measures 10FB, zlib, LZ4 and zstd on generated data sets and on the named files;\n"
        "prints one table at the end.\n\n");
    benchmark::PrintDefaultHelp();
}

[[noreturn]] void FailRoundTrip(const Case& c, size_t chunk, const std::string& what) {
    const size_t begin = chunk * kChunkSize;
    const size_t end = begin + c.set->chunks[chunk].size();
    std::fprintf(stderr,
                 "codec_bench: round trip failed: %s on data set '%s', chunk %zu of %zu "
                 "(bytes %zu to %zu): %s. Aborting; nothing was measured.\n",
                 c.codec->name, c.set->data.name.c_str(), chunk + 1, c.set->chunks.size(), begin,
                 end, what.c_str());
    std::exit(EXIT_FAILURE);
}

// Encodes and decodes every chunk once and compares the result with the
// input; keeps the encoded chunks for the decode benchmark. Exits on any
// failure, so that no figure is ever printed for a codec that loses data.
void CheckRoundTrip(Case& c) {
    std::vector<uint8_t> buf;
    for (size_t i = 0; i < c.set->chunks.size(); ++i) {
        const std::span<const uint8_t> chunk = c.set->chunks[i];
        c.codec->stageEncode(chunk, buf);
        const size_t packedSize = c.codec->encode(chunk, buf);
        if (packedSize == kCodecFailed) FailRoundTrip(c, i, "the encoder refused the chunk");
        c.packed.emplace_back(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(packedSize));

        c.codec->stageDecode(c.packed.back(), chunk.size(), buf);
        const size_t n = c.codec->decode(c.packed.back(), chunk.size(), buf);
        if (n == kCodecFailed) FailRoundTrip(c, i, "the decoder rejected the encoder's output");
        if (n != chunk.size()) {
            FailRoundTrip(c, i,
                          "decoded " + std::to_string(n) + " bytes instead of " +
                              std::to_string(chunk.size()));
        }
        const auto diff = std::mismatch(chunk.begin(), chunk.end(), buf.begin());
        if (diff.first != chunk.end()) {
            FailRoundTrip(c, i,
                          "the decoded bytes differ from the input from byte " +
                              std::to_string(diff.first - chunk.begin()) + " of the chunk on");
        }
    }
}

// One iteration runs the codec over every chunk of the set; only the codec
// calls are timed (see Codec for what the untimed stage does).
void Measure(benchmark::State& state, const Case& c, Direction direction) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> buf;
    bool failed = false;
    for (auto _ : state) {
        Clock::duration spent{};
        for (size_t i = 0; i < c.set->chunks.size() && !failed; ++i) {
            const std::span<const uint8_t> chunk = c.set->chunks[i];
            size_t n;
            if (direction == Direction::kEncode) {
                c.codec->stageEncode(chunk, buf);
                const auto start = Clock::now();
                n = c.codec->encode(chunk, buf);
                spent += Clock::now() - start;
            } else {
                c.codec->stageDecode(c.packed[i], chunk.size(), buf);
                const auto start = Clock::now();
                n = c.codec->decode(c.packed[i], chunk.size(), buf);
                spent += Clock::now() - start;
            }
            benchmark::DoNotOptimize(n);
            benchmark::ClobberMemory();
            if (n == kCodecFailed) {
                state.SkipWithError("the codec failed on data it had passed in the check");
                failed = true;
            }
        }
        if (failed) break;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.set->data.bytes.size()));
}

std::string Megabytes(size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Our minimum time applies unless the command line sets one.
    const bool minTimeGiven = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        return std::string_view(arg).starts_with("--benchmark_min_time=");
    });
    benchmark::Initialize(&argc, argv, PrintUsage);

    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "codec_bench: unknown flag '%s' (see --help)\n", argv[i]);
            return EXIT_FAILURE;
        }
        files.emplace_back(argv[i]);
    }

    std::fprintf(stderr, "generating data sets\n");
    std::vector<DataSet> sources;
    sources.push_back(MakeIniText());
    sources.push_back(MakeRecords());
    sources.push_back(MakePixels());
    sources.push_back(MakeIncompressible());
    std::vector<std::string> notes;
    for (DataSet set : {MakeSystemHeaders(), MakeLoadedLibraries()}) {
        if (set.bytes.empty()) {
            notes.push_back("skipped " + set.name + ": no such files on this machine");
            continue;
        }
        notes.push_back(set.source + ".");
        sources.push_back(std::move(set));
    }
    for (const std::string& path : files) {
        DataSet set;
        std::string error;
        if (!LoadFile(path, set, error)) {
            std::fprintf(stderr, "codec_bench: %s\n", error.c_str());
            return EXIT_FAILURE;
        }
        if (set.bytes.empty()) {
            notes.push_back("skipped " + set.name + ": empty file");
            continue;
        }
        const std::string base = set.name;
        for (int n = 2; std::any_of(sources.begin(), sources.end(),
                                    [&](const DataSet& s) { return s.name == set.name; });
             ++n) {
            set.name = base + "#" + std::to_string(n);
        }
        sources.push_back(std::move(set));
    }

    // Sets are never added after this point: the cases and chunks point into them.
    std::vector<std::unique_ptr<PreparedSet>> sets;
    std::string sizes = "data sets:";
    for (DataSet& source : sources) {
        auto set = std::make_unique<PreparedSet>();
        set->data = std::move(source);
        set->chunks = SplitChunks(set->data.bytes, kChunkSize);
        // A 10FB encoder refuses input that already reads as a stream, and the
        // table only compares codecs that all ran on the same chunks.
        const bool looksPacked =
            std::any_of(set->chunks.begin(), set->chunks.end(),
                        [](std::span<const uint8_t> c) { return Is10FB(c.data(), c.size()); });
        if (looksPacked) {
            notes.push_back("skipped " + set->data.name +
                            ": a chunk begins with 0x10 0xFB, which 10FB refuses to encode");
            continue;
        }
        sizes += " " + set->data.name + " " + Megabytes(set->data.bytes.size());
        if (set->chunks.size() > 1) sizes += " (" + std::to_string(set->chunks.size()) + " chunks)";
        sizes += ",";
        sets.push_back(std::move(set));
    }
    sizes.back() = '.';
    notes.insert(
        notes.begin(),
        {sizes,
         "ratio = original size / compressed size (higher means smaller output); MB/s = 10^6 "
         "uncompressed bytes per second, one thread.",
         "Input is cut into chunks of at most 16,777,215 bytes (one 10FB stream) for "
         "every codec. 10FB's encode times include the output allocation of its vector "
         "interface; every decoder, and the others' encoders, write into buffers "
         "allocated once (10FB decodes with Decompress10FBInto)."});

    std::vector<Case> cases;
    std::vector<TableRow> rows;
    for (const auto& set : sets) {
        for (const Codec& codec : AllCodecs()) {
            cases.push_back({set.get(), &codec, {}});
            std::fprintf(stderr, "checking %s round trip on %s\n", codec.name,
                         set->data.name.c_str());
            CheckRoundTrip(cases.back());
            size_t packed = 0;
            for (const auto& chunk : cases.back().packed) packed += chunk.size();
            TableRow& row = rows.emplace_back();
            row.dataSet = set->data.name;
            row.codec = codec.name;
            row.originalBytes = set->data.bytes.size();
            row.compressedBytes = packed;
        }
    }

    TableReporter reporter(rows, std::move(notes));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        for (const Direction direction : {Direction::kEncode, Direction::kDecode}) {
            const std::string name = c.set->data.name + "/" + c.codec->name +
                                     (direction == Direction::kEncode ? "/encode" : "/decode");
            auto* registered = benchmark::RegisterBenchmark(
                name.c_str(),
                [&c, direction](benchmark::State& state) { Measure(state, c, direction); });
            registered->UseManualTime()->Unit(benchmark::kMillisecond);
            if (!minTimeGiven) registered->MinTime(kMinSeconds);
            reporter.Track(name, i, direction);
        }
    }

    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
