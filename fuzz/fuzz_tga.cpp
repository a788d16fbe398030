// Decoding arbitrary bytes as TGA. A run-length packet of two bytes gives
// 128 pixels.
#include "fuzz/picture_checks.h"
#include "picture/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckDecoded(picture::DecodeTga(data, size), size, 64);
    return 0;
}
