/*
 * Puts each compressor behind the Codec table's four function pointers. The stage functions size
 * or fill the buffer outside the timed region, and encode and decode then do only the work. The
 * 10FB rows copy the input into the vector and compress it there. The peer rows compress into a
 * buffer grown to their library's worst-case bound. Every decoder writes into a buffer the stage
 * step has sized: originalSize plus k10FBDecodeSlack for 10FB, and originalSize for the peers.
 * AllCodecs hands out the table in its fixed order.
 */
#include "bench/codecs.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>
#include <zstd.h>

#include "codec/codec10fb.h"
#include "threads/parallel.h"

namespace {

// Every chunk the benchmark hands a codec fits LZ4's int sizes.
static_assert(k10FBMaxSize <= LZ4_MAX_INPUT_SIZE);

// ---- 10FB: encoding in place on the vector ----

void StageCopy(std::span<const uint8_t> src, std::vector<uint8_t>& buf) {
    // assign sets the size to exactly src.size(), so nothing left from a longer earlier chunk
    // reaches the encoder.
    buf.assign(src.begin(), src.end());
}
// Decoding writes into memory the caller holds, as the peers do, with the
// slack after the declared size that lets every command run in whole blocks.
void StageOriginalWithSlack(std::span<const uint8_t>, size_t originalSize,
                            std::vector<uint8_t>& buf) {
    // The buffer only grows, so one buffer reused across chunks keeps its largest size. For
    // example, after a 4096-byte chunk, a 1000-byte chunk still sees 4096 + slack. Decode10FB
    // passes that whole size as capacity.
    if (buf.size() < originalSize + k10FBDecodeSlack) buf.resize(originalSize + k10FBDecodeSlack);
}

size_t Encode10FB(std::span<const uint8_t>, std::vector<uint8_t>& buf) {
    // The input span is unused because StageCopy already put it in buf. Compress10FB works on the
    // vector, and the stream's length is read back from buf.size().
    return Compress10FB(buf) ? buf.size() : kCodecFailed;
}
// The smallest stream with that many threads; 0: every core the process may use.
template <unsigned kThreads>
size_t Encode10FBSmallest(std::span<const uint8_t>, std::vector<uint8_t>& buf) {
    // Codec holds plain function pointers with no room for arguments, so each thread count becomes
    // its own instantiation for the table.
    return Compress10FBSmallest(buf, ThreadsFor(kThreads)) ? buf.size() : kCodecFailed;
}
// The same parse in one part, whatever the length: what the parts give up.
size_t Encode10FBSmallestWhole(std::span<const uint8_t>, std::vector<uint8_t>& buf) {
    return Compress10FBSmallest(buf, 1, SIZE_MAX) ? buf.size() : kCodecFailed;
}
size_t Decode10FB(std::span<const uint8_t> packed, size_t originalSize, std::vector<uint8_t>& buf) {
    // Decompress10FBInto reports only success, so the count returned is the caller's originalSize
    // rather than one measured by the decoder.
    return Decompress10FBInto(packed.data(), packed.size(), buf.data(), buf.size()) ? originalSize
                                                                                    : kCodecFailed;
}

// ---- peers: into a buffer sized for the worst case ----

template <size_t (*Bound)(size_t)>
void StageBound(std::span<const uint8_t> src, std::vector<uint8_t>& buf) {
    // Bound is a template argument, so StageBound<ZlibBound> and the others each fit stageEncode's
    // pointer type. Like the decode stages, this step only grows the buffer.
    if (buf.size() < Bound(src.size())) buf.resize(Bound(src.size()));
}
void StageOriginal(std::span<const uint8_t>, size_t originalSize, std::vector<uint8_t>& buf) {
    // zlib and zstd decode with buf.size() as their capacity, so a larger buffer left from an
    // earlier chunk is also offered to them.
    if (buf.size() < originalSize) buf.resize(originalSize);
}

size_t ZlibBound(size_t n) {
    return compressBound(static_cast<uLong>(n));
}
size_t Lz4Bound(size_t n) {
    return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n)));
}
size_t ZstdBound(size_t n) {
    return ZSTD_compressBound(n);
}

template <int Level>
size_t EncodeZlib(std::span<const uint8_t> src, std::vector<uint8_t>& buf) {
    // n goes in as the capacity of buf, and compress2 overwrites it with the compressed length.
    uLongf n = static_cast<uLongf>(buf.size());
    return compress2(buf.data(), &n, src.data(), static_cast<uLong>(src.size()), Level) == Z_OK
               ? n
               : kCodecFailed;
}
size_t DecodeZlib(std::span<const uint8_t> packed, size_t, std::vector<uint8_t>& buf) {
    uLongf n = static_cast<uLongf>(buf.size());
    // uncompress updates n the same way, so the count comes from zlib; the originalSize argument
    // is unused.
    return uncompress(buf.data(), &n, packed.data(), static_cast<uLong>(packed.size())) == Z_OK
               ? n
               : kCodecFailed;
}

size_t EncodeLz4(std::span<const uint8_t> src, std::vector<uint8_t>& buf) {
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(src.data()),
                                       reinterpret_cast<char*>(buf.data()),
                                       static_cast<int>(src.size()), static_cast<int>(buf.size()));
    // LZ4_compress_default returns 0 when it fails, so only positive results count as a length.
    return n > 0 ? static_cast<size_t>(n) : kCodecFailed;
}
size_t EncodeLz4Hc(std::span<const uint8_t> src, std::vector<uint8_t>& buf) {
    const int n = LZ4_compress_HC(reinterpret_cast<const char*>(src.data()),
                                  reinterpret_cast<char*>(buf.data()), static_cast<int>(src.size()),
                                  static_cast<int>(buf.size()), LZ4HC_CLEVEL_DEFAULT);
    return n > 0 ? static_cast<size_t>(n) : kCodecFailed;
}
size_t DecodeLz4(std::span<const uint8_t> packed, size_t originalSize, std::vector<uint8_t>& buf) {
    // originalSize, not buf.size(), caps the output here, and a negative result marks input LZ4
    // rejects.
    const int n = LZ4_decompress_safe(
        reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(buf.data()),
        static_cast<int>(packed.size()), static_cast<int>(originalSize));
    return n >= 0 ? static_cast<size_t>(n) : kCodecFailed;
}

template <int Level>
size_t EncodeZstd(std::span<const uint8_t> src, std::vector<uint8_t>& buf) {
    // ZSTD_compress encodes errors inside the size_t result, which is why ZSTD_isError has to test
    // it before it is used as a length.
    const size_t n = ZSTD_compress(buf.data(), buf.size(), src.data(), src.size(), Level);
    return ZSTD_isError(n) ? kCodecFailed : n;
}
size_t DecodeZstd(std::span<const uint8_t> packed, size_t, std::vector<uint8_t>& buf) {
    const size_t n = ZSTD_decompress(buf.data(), buf.size(), packed.data(), packed.size());
    return ZSTD_isError(n) ? kCodecFailed : n;
}

// The columns are name, stageEncode, encode, stageDecode and decode. A numeric suffix names the
// level, and -j names the thread count.
const Codec kCodecs[] = {
    {"10FB", StageCopy, Encode10FB, StageOriginalWithSlack, Decode10FB},
    {"10FB-best", StageCopy, Encode10FBSmallest<1>, StageOriginalWithSlack, Decode10FB},
    {"10FB-best-j2", StageCopy, Encode10FBSmallest<2>, StageOriginalWithSlack, Decode10FB},
    {"10FB-best-jall", StageCopy, Encode10FBSmallest<0>, StageOriginalWithSlack, Decode10FB},
    {"10FB-best-1part", StageCopy, Encode10FBSmallestWhole, StageOriginalWithSlack, Decode10FB},
    {"zlib-1", StageBound<ZlibBound>, EncodeZlib<1>, StageOriginal, DecodeZlib},
    {"zlib-6", StageBound<ZlibBound>, EncodeZlib<6>, StageOriginal, DecodeZlib},
    {"lz4", StageBound<Lz4Bound>, EncodeLz4, StageOriginal, DecodeLz4},
    {"lz4hc-9", StageBound<Lz4Bound>, EncodeLz4Hc, StageOriginal, DecodeLz4},
    {"zstd-1", StageBound<ZstdBound>, EncodeZstd<1>, StageOriginal, DecodeZstd},
    {"zstd-3", StageBound<ZstdBound>, EncodeZstd<3>, StageOriginal, DecodeZstd},
};
// The "lz4hc-9" name and EncodeLz4Hc's LZ4HC_CLEVEL_DEFAULT must agree, so the build stops if the
// library's default level changes.
static_assert(LZ4HC_CLEVEL_DEFAULT == 9, "the table names LZ4 HC's default level");

}  // namespace

std::span<const Codec> AllCodecs() {
    // The span covers the static array and stays valid for the whole program.
    return kCodecs;
}
