// Decoding arbitrary bytes as TGA: never out of bounds (the sanitizers
// watch), a picture exactly as large as its sides say, and never more
// pixels than the bytes could fill (a run-length packet of two bytes gives
// 128).
#include <cstdlib>

#include "picture/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const picture::Decoded decoded = picture::DecodeTga(data, size);
    const picture::Image& image = decoded.image;
    if (!decoded.HasImage()) {
        if (!image.pixels.empty() || decoded.problem.empty()) std::abort();
        return 0;
    }
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) std::abort();
    if (image.pixels.size() > 64 * size) std::abort();
    if (decoded.format.empty()) std::abort();
    return 0;
}
