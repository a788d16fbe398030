// Encoding arbitrary bytes: the stream decodes back to them, and encoding
// again gives the same stream.
#include <cstdlib>
#include <vector>

#include "codec/codec10fb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> stream = input;
    if (!Compress10FB(stream)) {
        // Refused only for what can't be encoded; the input stays as it was.
        const bool refusable = input.empty() || Is10FB(input.data(), input.size());
        if (!refusable || stream != input) std::abort();
        return 0;
    }
    std::vector<uint8_t> again = input;
    if (!Compress10FB(again) || again != stream) std::abort();
    // The longest stream: header, end byte, one control byte per 112 literals.
    if (stream.size() > size + 6 + (size / 4 + 27) / 28) std::abort();
    if (!Decompress10FB(stream) || stream != input) std::abort();
    return 0;
}
