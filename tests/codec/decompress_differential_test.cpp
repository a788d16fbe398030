// Checks the decoder against a slow reference decoder: on streams built at random from the
// command table (where the expected output is known), and on damaged streams, where the only
// requirement is that both decoders agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/codec10fb.h"
#include "tests/support/byte_compare.h"
#include "tests/support/reference_decoder.h"
#include "tests/support/stream_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Helpers.

// Draws from [lo, hi] straight from the engine, so a seed gives the same streams with every
// standard library (the distributions in <random> are not portable).
size_t Pick(std::mt19937& rng, size_t lo, size_t hi) {
    return lo + static_cast<size_t>(rng()) % (hi - lo + 1);
}

uint8_t RandomByte(std::mt19937& rng) {
    return static_cast<uint8_t>(rng());
}

// Decompress10FBInto into buffers of exactly the declared size (the fast loop's blocks must stop
// short of the end), with the slack, and one byte short (always refused); each allocated to its
// size, so that a write past it is a sanitizer error. It must agree with the reference too.
testing::AssertionResult IntoAgrees(const Bytes& input, const std::optional<Bytes>& reference) {
    const size_t declared =
        static_cast<size_t>(std::max(Get10FBSize(input.data(), input.size()), 0));
    for (const size_t capacity : {declared - 1, declared, declared + k10FBDecodeSlack}) {
        if (declared == 0) break;
        const auto out = std::make_unique<uint8_t[]>(capacity);
        const bool ok = Decompress10FBInto(input.data(), input.size(), out.get(), capacity);
        if (ok != (reference.has_value() && capacity >= declared)) {
            return testing::AssertionFailure() << "Into with capacity " << capacity << " says "
                                               << (ok ? "good" : "bad") << " for " << Hex(input);
        }
        if (ok && !std::equal(reference->begin(), reference->end(), out.get())) {
            return testing::AssertionFailure()
                   << "Into with capacity " << capacity << " differs for " << Hex(input);
        }
    }
    return testing::AssertionSuccess();
}

// Runs both decoders on `input`. They must agree on success or failure and on the output; on
// failure the buffer handed to the fast decoder must be untouched.
testing::AssertionResult DecodersAgree(const Bytes& input) {
    const std::optional<Bytes> reference = ReferenceDecode(input);
    if (testing::AssertionResult into = IntoAgrees(input, reference); !into) return into;
    Bytes data = input;
    const uint8_t* const before = data.data();
    const bool ok = Decompress10FB(data);
    if (ok != reference.has_value()) {
        return testing::AssertionFailure()
               << "decoder says " << (ok ? "good" : "bad") << ", reference says "
               << (reference ? "good" : "bad") << " for " << Hex(input);
    }
    if (ok) {
        testing::AssertionResult same = SameBytes(data, *reference);
        if (!same) return same << " for " << Hex(input);
    } else if (data.data() != before || data != input) {
        return testing::AssertionFailure() << "failed decode changed the buffer of " << Hex(input);
    }
    return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Generator of good streams. Every command is chosen so that it stays inside the output made
// so far; the declared size is whatever the commands add up to.

struct GeneratedStream {
    Bytes stream;
    Bytes expected;
};

struct GeneratorStats {
    size_t shortCopies = 0;
    size_t mediumCopies = 0;
    size_t longCopies = 0;
    size_t literalRuns = 0;
    size_t overlapping = 0;     // offset below length
    size_t offsetAtOutput = 0;  // offset equal to the whole output so far
    size_t longOffsetsAbove64K = 0;
    size_t endsWithoutCommand = 0;
    size_t endLiteralsIgnored = 0;
    size_t nearOffsets = 0;  // below 16
};

class StreamGenerator {
public:
    // `nearPercent` of the copies take an offset of 1 to 20, as pictures do (pixels repeat at 4
    // to 16 bytes) and as the decoder's copies of offsets below 16 need at every alignment.
    explicit StreamGenerator(uint32_t seed, size_t nearPercent = 0)
        : rng_(seed), nearPercent_(nearPercent) {}

    // Commands are added until at least `target` bytes are out (the last one may overshoot).
    GeneratedStream Make(size_t target) {
        body_.clear();
        out_.clear();
        while (out_.size() < target) {
            const size_t kind = Pick(rng_, 0, 9);
            if (kind < 2) {
                LiteralRun();
            } else if (kind < 5) {
                CopyCommand(0);
            } else if (kind < 8) {
                CopyCommand(1);
            } else {
                CopyCommand(2);
            }
        }
        Finish();
        GeneratedStream g;
        g.stream = Header(out_.size());
        g.stream.insert(g.stream.end(), body_.begin(), body_.end());
        g.expected = out_;
        return g;
    }

    const GeneratorStats& stats() const { return stats_; }

private:
    uint8_t LiteralByte() {
        // Mostly arbitrary bytes; sometimes a small alphabet, which makes runs of equal bytes.
        return Pick(rng_, 0, 3) == 0 ? static_cast<uint8_t>(Pick(rng_, 0x41, 0x43))
                                     : RandomByte(rng_);
    }

    void AddLiterals(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t byte = LiteralByte();
            body_.push_back(byte);
            out_.push_back(byte);
        }
    }

    void LiteralRun() {
        const size_t count = Pick(rng_, 1, 28) * 4;
        body_.push_back(static_cast<uint8_t>(0xE0 | (count / 4 - 1)));
        AddLiterals(count);
        ++stats_.literalRuns;
    }

    size_t ChooseOffset(size_t limit) {
        if (Pick(rng_, 1, 100) <= nearPercent_) return Pick(rng_, 1, std::min<size_t>(limit, 20));
        switch (Pick(rng_, 0, 5)) {
            case 0:
                return Pick(rng_, 1, std::min<size_t>(limit, 8));
            case 1:
                return limit;
            default:
                return Pick(rng_, 1, limit);
        }
    }

    size_t ChooseLength(size_t lo, size_t hi) {
        // Long copies: half short-ish, so that big outputs do not come from long copies alone.
        if (hi > 100 && Pick(rng_, 0, 1) == 0) return Pick(rng_, lo, 40);
        return Pick(rng_, lo, hi);
    }

    // form 0, 1, 2: short, medium, long.
    void CopyCommand(int form) {
        const size_t count = Pick(rng_, 0, 3);
        const size_t reach = out_.size() + count;  // the literals come first
        if (reach == 0) {
            LiteralRun();
            return;
        }
        static constexpr size_t kMaxOffset[] = {1024, 16384, 131072};
        static constexpr size_t kMinLength[] = {3, 4, 5};
        static constexpr size_t kMaxLength[] = {10, 67, 1028};
        const size_t offset = ChooseOffset(std::min(reach, kMaxOffset[form]));
        const size_t length = ChooseLength(kMinLength[form], kMaxLength[form]);
        const size_t o = offset - 1;
        if (form == 0) {
            const size_t l = length - 3;
            body_.push_back(static_cast<uint8_t>(((o >> 3) & 0x60) | (l << 2) | count));
            body_.push_back(static_cast<uint8_t>(o & 0xFF));
            ++stats_.shortCopies;
        } else if (form == 1) {
            const size_t l = length - 4;
            body_.push_back(static_cast<uint8_t>(0x80 | l));
            body_.push_back(static_cast<uint8_t>((count << 6) | (o >> 8)));
            body_.push_back(static_cast<uint8_t>(o & 0xFF));
            ++stats_.mediumCopies;
        } else {
            const size_t l = length - 5;
            body_.push_back(
                static_cast<uint8_t>(0xC0 | ((o >> 12) & 0x10) | ((l >> 6) & 0x0C) | count));
            body_.push_back(static_cast<uint8_t>((o >> 8) & 0xFF));
            body_.push_back(static_cast<uint8_t>(o & 0xFF));
            body_.push_back(static_cast<uint8_t>(l & 0xFF));
            ++stats_.longCopies;
            if (offset > 65536) ++stats_.longOffsetsAbove64K;
        }
        AddLiterals(count);
        if (offset < length) ++stats_.overlapping;
        if (offset < 16) ++stats_.nearOffsets;
        if (offset == out_.size()) ++stats_.offsetAtOutput;
        for (size_t i = 0; i < length; ++i) {
            const uint8_t byte = out_[out_.size() - offset];
            out_.push_back(byte);
        }
    }

    void Finish() {
        const size_t style = Pick(rng_, 0, 9);
        if (style == 0) {
            ++stats_.endsWithoutCommand;  // the input simply ends
            return;
        }
        const size_t count = Pick(rng_, 0, 3);
        body_.push_back(static_cast<uint8_t>(0xFC | count));
        if (style == 1 && count > 0) {
            // Declared size is fixed before the end command, so its literals are passed over;
            // they may or may not be present.
            ++stats_.endLiteralsIgnored;
            if (Pick(rng_, 0, 1) == 0) {
                for (size_t i = 0; i < count; ++i) body_.push_back(RandomByte(rng_));
            }
        } else {
            AddLiterals(count);
        }
        if (Pick(rng_, 0, 4) == 0) {  // unrelated bytes after the stream
            const size_t extra = Pick(rng_, 1, 8);
            for (size_t i = 0; i < extra; ++i) body_.push_back(RandomByte(rng_));
        }
    }

    std::mt19937 rng_;
    size_t nearPercent_;
    Bytes body_;
    Bytes out_;
    GeneratorStats stats_;
};

// Decodes a generated stream with both decoders; both must give the generator's output.
testing::AssertionResult DecodesAsGenerated(const GeneratedStream& g) {
    const std::optional<Bytes> reference = ReferenceDecode(g.stream);
    if (!reference) return testing::AssertionFailure() << "reference rejects " << Hex(g.stream);
    if (testing::AssertionResult into = IntoAgrees(g.stream, reference); !into) return into;
    testing::AssertionResult refSame = SameBytes(*reference, g.expected);
    if (!refSame) return refSame << " (reference) for " << Hex(g.stream);
    Bytes data = g.stream;
    if (!Decompress10FB(data)) return testing::AssertionFailure() << "rejects " << Hex(g.stream);
    testing::AssertionResult same = SameBytes(data, g.expected);
    if (!same) return same << " for " << Hex(g.stream);
    return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The reference itself, on streams whose result is known.

TEST(Codec10FBReference, DecodesKnownStreams) {
    using V = Bytes;
    EXPECT_EQ(ReferenceDecode({0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63}),
              (V{0x61, 0x62, 0x63}));
    EXPECT_EQ(ReferenceDecode({0x10, 0xFB, 0x00, 0x00, 0x0B, 0x1D, 0x00, 0x61, 0xFC}), V(11, 0x61));
    EXPECT_EQ(ReferenceDecode({0x10, 0xFB, 0x00, 0x00, 0x08, 0xE0, 0x61, 0x62, 0x63, 0x64, 0x80,
                               0x00, 0x03, 0xFC}),
              (V{0x61, 0x62, 0x63, 0x64, 0x61, 0x62, 0x63, 0x64}));
    EXPECT_EQ(ReferenceDecode({0x10, 0xFB, 0x00, 0x00, 0x06, 0xC1, 0x00, 0x00, 0x00, 0x61, 0xFC}),
              V(6, 0x61));
    EXPECT_EQ(ReferenceDecode({0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xFF}),
              (V{0x61, 0x62, 0x63, 0x64}));
    EXPECT_EQ(ReferenceDecode({0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 0x61, 0x62, 0x63, 0x64}),
              (V{0x61, 0x62, 0x63, 0x64}));
}

TEST(Codec10FBReference, RejectsBadStreams) {
    const Bytes bad[] = {
        {},
        {0x10, 0xFB, 0x00, 0x00},
        {0x11, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63},
        {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC},
        {0x10, 0xFB, 0x00, 0x00, 0x0C, 0x1D, 0x00, 0x61, 0xFC},  // one byte short
        {0x10, 0xFB, 0x00, 0x00, 0x0A, 0x1D, 0x00, 0x61, 0xFC},  // one byte more
        {0x10, 0xFB, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFC},        // copy before output
        {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62},        // literals past input
        {0x10, 0xFB, 0x00, 0x00, 0x09, 0xE0, 0x61, 0x62, 0x63, 0x64, 0xC0, 0x00},  // truncated
    };
    for (const Bytes& input : bad) EXPECT_EQ(ReferenceDecode(input), std::nullopt) << Hex(input);
}

// ---------------------------------------------------------------------------
// Good streams: decoder, reference and generator agree.

TEST(Decompress10FBDifferential, ThousandsOfSmallGeneratedStreams) {
    StreamGenerator gen(0x10FB0001);
    std::mt19937 sizes(1);
    for (int i = 0; i < 4000; ++i) {
        const GeneratedStream g = gen.Make(Pick(sizes, 1, 600));
        ASSERT_TRUE(DecodesAsGenerated(g)) << "stream " << i;
    }
    const GeneratorStats& s = gen.stats();
    // The mix must really contain every kind of command for the comparison to mean anything.
    EXPECT_GT(s.shortCopies, 1000u);
    EXPECT_GT(s.mediumCopies, 1000u);
    EXPECT_GT(s.longCopies, 500u);
    EXPECT_GT(s.literalRuns, 500u);
    EXPECT_GT(s.overlapping, 1000u);
    EXPECT_GT(s.offsetAtOutput, 100u);
    EXPECT_GT(s.endsWithoutCommand, 100u);
    EXPECT_GT(s.endLiteralsIgnored, 100u);
}

TEST(Decompress10FBDifferential, TinyGeneratedStreams) {
    // One or two commands: the first copy can only reach the literals it carries.
    StreamGenerator gen(0x10FB0002);
    for (int i = 0; i < 2000; ++i) {
        const GeneratedStream g = gen.Make(1 + static_cast<size_t>(i % 12));
        ASSERT_TRUE(DecodesAsGenerated(g)) << "stream " << i;
    }
    EXPECT_GT(gen.stats().offsetAtOutput, 100u);
}

TEST(Decompress10FBDifferential, MediumGeneratedStreams) {
    StreamGenerator gen(0x10FB0003);
    std::mt19937 sizes(3);
    for (int i = 0; i < 150; ++i) {
        const GeneratedStream g = gen.Make(Pick(sizes, 1000, 24000));
        ASSERT_TRUE(DecodesAsGenerated(g)) << "stream " << i;
    }
}

TEST(Decompress10FBDifferential, LargeGeneratedStreamsWithFarOffsets) {
    StreamGenerator gen(0x10FB0004);
    std::mt19937 sizes(4);
    for (int i = 0; i < 4; ++i) {
        const GeneratedStream g = gen.Make(Pick(sizes, 140000, 200000));
        ASSERT_TRUE(DecodesAsGenerated(g)) << "stream " << i;
    }
    EXPECT_GT(gen.stats().longOffsetsAbove64K, 10u);
}

TEST(Decompress10FBDifferential, LongStreamsWithMostlyNearOffsets) {
    // Past the first 128 KB of output and in runs of near copies long enough for the decoder to
    // change how it copies them; the stream's end falls anywhere in its blocks.
    for (const size_t nearPercent : {30, 90}) {
        StreamGenerator gen(0x10FB0007 + static_cast<uint32_t>(nearPercent), nearPercent);
        std::mt19937 sizes(7);
        for (int i = 0; i < 3; ++i) {
            const GeneratedStream g = gen.Make(Pick(sizes, 140000, 300000));
            ASSERT_TRUE(DecodesAsGenerated(g)) << "stream " << i << " of " << nearPercent << "%";
        }
        EXPECT_GT(gen.stats().nearOffsets, 20 * nearPercent);
    }
}

TEST(Decompress10FBDifferential, LongCopiesInTheLastCommands) {
    // The input's last bytes are decoded a command at a time; here they append 34 KB of copies,
    // past the output the decoder had made room for by then (it grows ahead of the commands).
    std::mt19937 rng(9);
    for (const size_t literals : {40000u, 50000u}) {
        Bytes body;
        for (size_t n = 0; n < literals; n += 112) {
            body.push_back(0xFB);
            for (int k = 0; k < 112; ++k) body.push_back(RandomByte(rng));
        }
        const size_t runs = body.size() / 113;
        for (int copy = 0; copy < 40; ++copy) body.insert(body.end(), {0xCC, 0x03, 0xE7, 0xFF});
        body.push_back(0xFC);  // 40 copies of 1028 bytes from 1000 back, then the end
        const Bytes stream = Cat({Header(runs * 112 + 40 * 1028), body});
        ASSERT_TRUE(ReferenceDecode(stream).has_value());
        ASSERT_TRUE(DecodersAgree(stream)) << literals;
    }
}

// ---------------------------------------------------------------------------
// Damaged streams: whatever happens, both decoders agree and nothing is touched on failure.

TEST(Decompress10FBDifferential, LongStreamsWithABadCommand) {
    // A copy from 131,072 back after 4 KB of literals, and long streams whose commands overshoot
    // (or fall short of) the declared size by a byte: the decoder checks commands exactly until
    // no copy can reach before the output and none can pass its end.
    std::mt19937 rng(8);
    Bytes stream = Header(200000);
    for (int run = 0; run < 40; ++run) {
        stream.push_back(0xFB);  // 112 literals
        for (int k = 0; k < 112; ++k) stream.push_back(RandomByte(rng));
        if (run == 37) stream.insert(stream.end(), {0xD0, 0xFF, 0xFF, 0x00});
    }
    ASSERT_EQ(ReferenceDecode(stream), std::nullopt);
    ASSERT_TRUE(DecodersAgree(stream));
    StreamGenerator gen(0x10FB0008);
    for (int i = 0; i < 4; ++i) {
        Bytes s = gen.Make(150000 + 20000 * static_cast<size_t>(i)).stream;
        s[4] = static_cast<uint8_t>(s[4] + (i % 2 == 0 ? 1 : -1));  // declared size one off
        ASSERT_TRUE(DecodersAgree(s)) << "stream " << i;
    }
}

Bytes Mutate(Bytes s, std::mt19937& rng) {
    const size_t edits = Pick(rng, 1, 3);
    for (size_t e = 0; e < edits; ++e) {
        // Edits mostly stay behind the header, so the commands get exercised; now and then they
        // hit the size bytes or the magic. (A high size byte gone wrong costs a big allocation.)
        const size_t where = Pick(rng, 0, 31);
        const size_t from = where == 0 ? 0 : where == 1 ? 2 : std::min<size_t>(5, s.size());
        switch (Pick(rng, 0, 7)) {
            case 0:  // flip one bit
                if (s.size() > from) s[Pick(rng, from, s.size() - 1)] ^= 1u << Pick(rng, 0, 7);
                break;
            case 1:  // overwrite a byte
                if (s.size() > from) s[Pick(rng, from, s.size() - 1)] = RandomByte(rng);
                break;
            case 2:  // insert a byte
                s.insert(s.begin() + static_cast<std::ptrdiff_t>(Pick(rng, from, s.size())),
                         RandomByte(rng));
                break;
            case 3:  // remove a byte
                if (s.size() > from) {
                    s.erase(s.begin() + static_cast<std::ptrdiff_t>(Pick(rng, from, s.size() - 1)));
                }
                break;
            case 4:  // cut the input short
                s.resize(Pick(rng, 0, s.size()));
                break;
            case 5:  // append bytes
                for (size_t n = Pick(rng, 1, 4); n > 0; --n) s.push_back(RandomByte(rng));
                break;
            case 6:  // declared size one off
                if (s.size() >= 5) {
                    size_t declared = (size_t{s[2]} << 16) | (size_t{s[3]} << 8) | s[4];
                    declared = Pick(rng, 0, 1) == 0 ? declared + 1 : declared - 1;
                    s[2] = static_cast<uint8_t>(declared >> 16);
                    s[3] = static_cast<uint8_t>(declared >> 8);
                    s[4] = static_cast<uint8_t>(declared);
                }
                break;
            default:  // overwrite a byte with a control byte near a form boundary
                if (s.size() > 5) {
                    static constexpr uint8_t kEdges[] = {0x00, 0x7F, 0x80, 0xBF, 0xC0,
                                                         0xDF, 0xE0, 0xFB, 0xFC, 0xFF};
                    s[Pick(rng, 5, s.size() - 1)] = kEdges[Pick(rng, 0, 9)];
                }
                break;
        }
    }
    return s;
}

TEST(Decompress10FBDifferential, MutatedGoodStreams) {
    StreamGenerator gen(0x10FB0005);
    std::mt19937 rng(5);
    size_t good = 0;
    size_t bad = 0;
    for (int i = 0; i < 6000; ++i) {
        const GeneratedStream g = gen.Make(Pick(rng, 1, 300));
        const Bytes input = Mutate(g.stream, rng);
        ASSERT_TRUE(DecodersAgree(input)) << "mutation " << i;
        ReferenceDecode(input) ? ++good : ++bad;
    }
    // Both outcomes must be common, or the comparison says little.
    EXPECT_GT(good, 300u);
    EXPECT_GT(bad, 1500u);
}

TEST(Decompress10FBDifferential, RandomBytesAfterGoodHeader) {
    std::mt19937 rng(6);
    size_t good = 0;
    for (int i = 0; i < 1000; ++i) {
        Bytes body;
        // Start with literals half the time, so that copies have something to reach.
        if (Pick(rng, 0, 1) == 0) {
            const size_t run = Pick(rng, 1, 4) * 4;
            body.push_back(static_cast<uint8_t>(0xE0 | (run / 4 - 1)));
            for (size_t n = 0; n < run; ++n) body.push_back(RandomByte(rng));
        }
        for (size_t n = Pick(rng, 0, 24); n > 0; --n) body.push_back(RandomByte(rng));
        // The same commands behind every small declared size: most are wrong, some fit.
        for (size_t declared = 1; declared <= 40; ++declared) {
            Bytes input = Header(declared);
            input.insert(input.end(), body.begin(), body.end());
            ASSERT_TRUE(DecodersAgree(input)) << "body " << i;
            if (ReferenceDecode(input)) ++good;
        }
    }
    EXPECT_GT(good, 15u);
}

TEST(Decompress10FBDifferential, ShortInputs) {
    // Every input of up to 7 bytes whose 5-byte header is good and small, over a set of bytes
    // that covers each form and its boundaries.
    static constexpr uint8_t kBytes[] = {0x00, 0x01, 0x03, 0x1D, 0x61, 0x7F, 0x80, 0xBF, 0xC0,
                                         0xC1, 0xDF, 0xE0, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    size_t good = 0;
    for (size_t declared = 1; declared <= 4; ++declared) {
        const Bytes header = Header(declared);
        for (size_t length = 0; length <= 3; ++length) {
            size_t combos = 1;
            for (size_t k = 0; k < length; ++k) combos *= std::size(kBytes);
            for (size_t c = 0; c < combos; ++c) {
                Bytes input = header;
                size_t rest = c;
                for (size_t k = 0; k < length; ++k) {
                    input.push_back(kBytes[rest % std::size(kBytes)]);
                    rest /= std::size(kBytes);
                }
                ASSERT_TRUE(DecodersAgree(input));
                if (ReferenceDecode(input)) ++good;
            }
        }
    }
    EXPECT_GT(good, 10u);  // FD 61 declaring 1, FE 61 61 declaring 2, ...
    for (size_t size = 0; size < 5; ++size) {
        const Bytes header = Header(3);
        ASSERT_TRUE(DecodersAgree(Bytes(header.begin(), header.begin() + size)));
    }
}

}  // namespace
