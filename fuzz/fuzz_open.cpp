// Opening arbitrary bytes as an archive, then listing, exporting and checking
// every entry: nothing may crash, and the file itself must stay as it was.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "archive/big_file.h"
#include "codec/codec10fb.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> ReadBack(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path folder = fuzz::FreshFolder();
    const std::filesystem::path archive = folder / "in.big";
    fuzz::WriteFile(archive, data, size);
    bool opened = false;
    {
        CBigFile big;
        opened = big.Open(archive.string()).Ok();
        if (opened) {
            const int32_t length = big.FileSize();
            std::vector<uint8_t> bytes;
            for (int i = 0; i < big.EntryCount(); ++i) {
                const BigEntry& e = big.EntryAt(i);
                // Whatever Open accepted obeys the reading rules.
                if (e.offset < 1 || e.size < 0 || int64_t{e.offset} + e.size > length) std::abort();
                if (e.name.size() > 258) std::abort();
                big.ExportEntry(i, (folder / "out").string());
                if (big.ReadEntryBytes(i, bytes) && Is10FB(bytes.data(), bytes.size())) {
                    Decompress10FB(bytes);
                }
            }
        }
        big.Close();
    }
    // Reading never writes: the archive is unchanged, and a packed one's
    // working copy is gone again (a failed open leaves it, as documented).
    const std::vector<uint8_t> after = ReadBack(archive);
    if (after.size() != size || !std::equal(after.begin(), after.end(), data)) std::abort();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const bool copy = name.rfind("~in", 0) == 0;
        if (name != "in.big" && name != "out" && (opened || !copy)) std::abort();
    }
    return 0;
}
