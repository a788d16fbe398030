#include "archive/big_file.h"

bool CBigFile::OpenPacked(const std::string& name, BinaryFile& in, int64_t& length) {
    (void)in;
    (void)length;
    LogMessage(&log, LOG_ERROR, "%s is a packed archive, which this version can't open",
               name.c_str());
    return false;
}
