#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 10FB streams: a 5-byte header (0x10, 0xFB, 24-bit big-endian uncompressed
// size) followed by commands that append literals and copies of earlier
// output. The codec is stateless and writes no messages; callers report.

inline constexpr size_t k10FBHeaderSize = 5;
inline constexpr int32_t k10FBMaxSize = 0xFFFFFF;
// Callers compress whole files (a packed archive on close, an import asked to
// compress) only below this size.
inline constexpr int32_t k10FBPackLimit = 15 * 1024 * 1024;
static_assert(k10FBPackLimit <= k10FBMaxSize, "whatever is packed fits a stream");
// The line for a file at or over the limit, with its name.
inline constexpr char k10FBTooLargeLine[] =
    "Can't compress files which are greater than 15 MB (%s)";

// The longest stream, header included, that decodes to `declared` bytes: a
// reader of a stream needs no more of its file. Every command but the end
// appends at least as many bytes as it takes, except a literal run, which
// takes 1 + 4n bytes for 4n; so runs of 4 literals, then the end command
// with the 0 to 3 left over, give the longest.
constexpr int64_t Max10FBStreamSize(int32_t declared) {
    const int64_t n = declared < 0 ? 0 : declared;
    return int64_t{k10FBHeaderSize} + n / 4 * 5 + 1 + n % 4;
}

// True exactly when the first two of `size` bytes are 0x10 0xFB.
bool Is10FB(const uint8_t* data, size_t size);

// The declared uncompressed size, or 0 when the data is not a 10FB stream
// (or too short to hold the 5-byte header).
int32_t Get10FBSize(const uint8_t* data, size_t size);

// Decodes the 10FB stream at the start of `data`; bytes after it are ignored.
// On success `data` is replaced by exactly the declared number of bytes. On
// failure (not a stream, or commands that do not produce exactly the declared
// size or reach outside their buffers) `data` is left untouched.
bool Decompress10FB(std::vector<uint8_t>& data);

// Room after the declared size that lets Decompress10FBInto write every
// command in whole blocks; with less, the commands near the end are decoded
// one checked step at a time, which is slower but gives the same result.
inline constexpr size_t k10FBDecodeSlack = 32;

// Decodes the 10FB stream at the start of the `inSize` bytes at `in` (bytes
// after it are ignored) into the `outCapacity` bytes at `out`, for callers
// that decode into memory they already hold. False when that is less than
// the declared size (Get10FBSize); otherwise true exactly when Decompress10FB
// succeeds on the same bytes, and out then begins with the declared size's
// bytes. Reads nothing outside the input and writes nothing outside out,
// but may write anywhere in it: past the declared size, and on failure.
bool Decompress10FBInto(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity);

// Encodes `data` as a 10FB stream: a greedy LZ77 search over a two-byte pair
// index with chains of earlier positions (at most 50 candidates, distances up
// to 131,071, matches up to 1028 bytes). The output is fixed byte for byte by
// that search, so equal input always gives an equal stream. On success `data`
// is replaced by the whole stream, header included, even when it is longer
// than the input. Refused, with `data` left untouched: empty input, input
// longer than k10FBMaxSize bytes, input that already begins with 0x10 0xFB,
// and running out of memory.
bool Compress10FB(std::vector<uint8_t>& data);

// Encodes `data` as the smallest stream it can find: for every position the
// longest matches within 1024, 16,384 and 131,072 bytes back, then the
// cheapest sequence of commands over them, each weighed at its exact size
// (literal runs, the 0 to 3 literals a command carries, the three match
// forms). Never larger than Compress10FB's stream, which it returns where the
// greedy search did better; several times slower, and never a default.
// Refuses the same input as Compress10FB. Like it, ends every stream with an
// end command, which some readers of the format wait for.
//
// Input longer than `partSize` (rounded down to a multiple of 4) is parsed
// in parts of that size, each on its own, on up to `threads` threads: a
// part's commands end where the next part begins, and its matches reach back
// into the 131,072 bytes before it. The parts are fixed by the input alone,
// so the stream is the same for any number of threads.
inline constexpr size_t k10FBSmallestPart = size_t{1} << 20;
bool Compress10FBSmallest(std::vector<uint8_t>& data, unsigned threads = 1,
                          size_t partSize = k10FBSmallestPart);

// The encoder a caller chose; kStandard is the greedy stream above.
enum class Compression { kStandard, kSmallest };

// `threads` serves the smallest stream; the standard one is a single search.
bool Compress10FB(std::vector<uint8_t>& data, Compression how, unsigned threads = 1);
