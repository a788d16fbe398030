#pragma once

// Packing a whole archive into one 10FB stream, and unpacking it again: the
// result goes to `out` (the archive itself when they name the same file) with
// one rename, so `out` never holds half a file. Each failure is one line
// through `log`; success says "Packed A to B" or "Unpacked A to B".

#include <string>

#include "codec/codec10fb.h"

class CLogTarget;
namespace fileio {
class Env;
}

bool PackArchiveFile(fileio::Env& env, const std::string& archive, const std::string& out,
                     Compression how, unsigned threads, CLogTarget* log);
bool UnpackArchiveFile(fileio::Env& env, const std::string& archive, const std::string& out,
                       CLogTarget* log);
// Writes the archive's bytes as they are to `out`, another file, the same
// way; success says "Copied A to B".
bool CopyArchiveFile(fileio::Env& env, const std::string& archive, const std::string& out,
                     CLogTarget* log);
