#pragma once

#include "picture/picture.h"

namespace picture {

// A TGA picture: true colour of 16, 24 or 32 bits, grey of 8 bits and
// colour-mapped of 8 bits, plain or run-length encoded, either origin, with
// or without the version 2 footer. TGA has no signature: anything else, or
// data cut short, gets a `problem`.
Decoded DecodeTga(const uint8_t* data, size_t size);

}  // namespace picture
