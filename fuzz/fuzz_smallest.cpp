// The smallest-stream encoder on arbitrary bytes: refuses only what the standard encoder
// refuses, writes a stream that a plain byte-at-a-time decoder and the codec both read back to
// the input, never larger than the standard stream, and the same stream every time.
#include <cstdlib>
#include <vector>

#include "codec/codec10fb.h"
#include "tests/support/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> stream = input;
    std::vector<uint8_t> standard = input;
    const bool encoded = Compress10FBSmallest(stream);
    if (encoded != Compress10FB(standard)) std::abort();
    if (!encoded) {
        if (stream != input) std::abort();
        return 0;
    }
    if (stream.size() > standard.size()) std::abort();
    std::vector<uint8_t> again = input;
    if (!Compress10FBSmallest(again) || again != stream) std::abort();
    if (ReferenceDecode(stream) != input) std::abort();
    if (!Decompress10FB(stream) || stream != input) std::abort();
    return 0;
}
