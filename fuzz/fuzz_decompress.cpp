// Decoding arbitrary bytes, into a vector and into the caller's memory: never
// out of bounds, and always the answer of a plain byte-by-byte decoder (which
// reads every byte with a bounds check).
#include <algorithm>
#include <cstdlib>
#include <memory>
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
    // Into memory the caller holds, exactly the declared size (no room for
    // whole blocks at the end), where a write past it is a sanitizer error.
    const size_t declared = static_cast<size_t>(std::max(Get10FBSize(data, size), 0));
    if (declared == 0) return 0;
    const auto out = std::make_unique<uint8_t[]>(declared);
    if (Decompress10FBInto(data, size, out.get(), declared) != ok) std::abort();
    if (ok && !std::equal(expected->begin(), expected->end(), out.get())) std::abort();
    return 0;
}
