#include "archive/big_file.h"
#include "archive/big_format.h"

using namespace bigformat;

bool CBigFile::Create(const std::string& name) {
    Close();
    if (name.empty()) {
        LogMessage(&log, LOG_ERROR, "Nullpointer error or no name specified");
        return false;
    }
    BinaryFile out;
    if (!out.Open(name, "wb")) {
        LogMessage(&log, LOG_ERROR, "Couldn't create file: %s", name.c_str());
        return false;
    }
    // An empty archive is its header alone.
    uint8_t header[kHeaderSize];
    EncodeHeader(header, kHeaderSize, 0, kHeaderSize);
    const bool written = out.Write(header, sizeof header);
    if (!out.Close() || !written) {
        LogMessage(&log, LOG_ERROR, "Can't write %s", name.c_str());
        return false;
    }
    return Open(name);
}
