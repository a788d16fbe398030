#pragma once

#include <cstdlib>

#include "picture/picture.h"

// What every picture decoder promises for any bytes: a picture exactly as
// large as its sides say and never more pixels than `size` bytes could fill
// at `pixelsPerByte`, with the words for its format; or no pixels and a line
// saying why. Bounds are the sanitizers' to watch.
inline void CheckDecoded(const picture::Decoded& decoded, size_t size, size_t pixelsPerByte) {
    const picture::Image& image = decoded.image;
    if (!decoded.HasImage()) {
        if (!image.pixels.empty() || decoded.problem.empty()) std::abort();
        return;
    }
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) std::abort();
    if (image.pixels.size() > pixelsPerByte * size) std::abort();
    if (decoded.format.empty()) std::abort();
}
