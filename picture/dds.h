#pragma once

#include "picture/picture.h"

namespace picture {

// True when the data begin with the DDS signature.
bool IsDds(const uint8_t* data, size_t size);

// The first surface (the largest mip level) of a DDS file: uncompressed
// RGB, RGBA, luminance and luminance with alpha of 8 to 32 bits a pixel (by
// their masks), and BC1, BC2 and BC3 (DXT1, DXT3, DXT5, also through the DX10
// header). Other kinds get a `problem` naming them; data that are no DDS or
// are cut short get one saying so.
Decoded DecodeDds(const uint8_t* data, size_t size);

}  // namespace picture
