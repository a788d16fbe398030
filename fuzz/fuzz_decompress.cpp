// Decoding arbitrary bytes: never out of bounds, and always the answer of a
// plain byte-by-byte decoder (which reads every byte with a bounds check).
#include <cstdlib>
#include <vector>

#include "codec/codec10fb.h"
#include "tests/support/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const std::vector<uint8_t> input = bytes;
    const bool ok = Decompress10FB(bytes);
    const auto expected = ReferenceDecode(input);
    if (ok != expected.has_value()) std::abort();
    if (ok ? bytes != *expected : bytes != input) std::abort();
    return 0;
}
