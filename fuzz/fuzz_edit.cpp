// Editing an archive built from the input: a short sequence of imports,
// deletes, renames, compressions and a rebuild, chosen by the input. After
// each step the archive must open again with every record inside the file.
#include <cstdlib>

#include "archive/big_file.h"
#include "archive/big_format.h"
#include "fuzz/fuzz_support.h"

namespace {

// The archive must reopen, and every record obey the reading rules.
void CheckReopens(const std::string& path) {
    CBigFile check;
    if (!check.Open(path)) std::abort();
    for (const BigEntry& e : check.Entries()) {
        if (e.offset < 1 || e.size < 0 || int64_t{e.offset} + e.size > check.FileSize()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const std::filesystem::path folder = fuzz::FreshFolder();
    const std::string archive = (folder / "edit.big").string();
    const std::string file = (folder / "file.bin").string();

    CBigFile big;
    if (!big.Create(archive)) std::abort();
    for (int step = 0; step < 12 && !in.Empty(); ++step) {
        const int count = big.EntryCount();
        switch (in.Byte() % 7) {
            case 0:
            case 1: {  // import, new or replacing, plain or compressed
                const std::vector<uint8_t> bytes = in.Bytes(in.Below(300));
                fuzz::WriteFile(file, bytes.data(), bytes.size());
                const std::string name =
                    count > 0 && in.Byte() % 2
                        ? big.EntryAt(static_cast<int>(in.Below(count))).name.str()
                        : in.Name(12);
                big.ImportFile(name, file, in.Byte() % 2);
                break;
            }
            case 2:
                if (count > 0) big.DeleteEntryAt(static_cast<int>(in.Below(count)));
                break;
            case 3:
                if (count > 0) big.RenameEntry(static_cast<int>(in.Below(count)), in.Name(40));
                break;
            case 4:
                if (count > 0) big.CompressEntryAt(static_cast<int>(in.Below(count)));
                break;
            case 5:
                if (count > 0) big.DecompressEntryAt(static_cast<int>(in.Below(count)));
                break;
            default:
                big.Rebuild();
                break;
        }
        big.Close();
        CheckReopens(archive);
        if (!big.Open(archive)) std::abort();
    }
    return 0;
}
