// Decoding arbitrary bytes as DDS: never out of bounds (the sanitizers
// watch), a picture exactly as large as its sides say, and never more
// pixels than the bytes could fill (a BC1 block of 8 bytes gives 16).
#include <cstdlib>

#include "picture/dds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const picture::Decoded decoded = picture::DecodeDds(data, size);
    const picture::Image& image = decoded.image;
    if (!decoded.HasImage()) {
        if (!image.pixels.empty() || decoded.problem.empty()) std::abort();
        return 0;
    }
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) std::abort();
    // Blocks round the sides up to 4: a 1 x 1 picture still takes a block.
    if (image.pixels.size() > 2 * size) std::abort();
    if (decoded.format.empty()) std::abort();
    return 0;
}
