// Decoding arbitrary bytes as DDS. A BC1 block of 8 bytes gives 16 pixels.
#include "fuzz/picture_checks.h"
#include "picture/dds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckDecoded(picture::DecodeDds(data, size), size, 2);
    return 0;
}
