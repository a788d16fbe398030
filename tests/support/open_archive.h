#pragma once

#include <string>
#include <vector>

#include "archive/big_file.h"
#include "tests/support/archive_builder.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

// A temporary folder, an engine object with a recorder under its log root,
// and helpers to write archives into the folder.
struct ArchiveFixture {
    ArchiveFixture() { big.log.AttachChild(&recorder); }
    ~ArchiveFixture() { big.log.DetachChild(&recorder); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string file = dir.File(name);
        WriteBytes(file, bytes);
        return file;
    }
    std::string WriteArchive(const std::string& name, const std::vector<BuildEntry>& entries) {
        return Write(name, BuildArchive(entries));
    }
    std::vector<std::string> Lines() const { return recorder.Flat(); }

    TempDir dir;
    LogRecorder recorder;
    CBigFile big;
};
