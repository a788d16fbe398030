// Writes the sample archive that `make run` opens when no archive is named:
// a few plain and 10FB-compressed entries with folder names, made through
// the engine itself.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/big_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.big\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path work = fs::path(argv[1]).parent_path() / "sample-files";
    fs::create_directories(work);
    struct File {
        const char* entry;
        std::string text;
        bool compress;
    };
    std::string ini;
    for (int i = 0; i < 40; ++i) {
        ini += "[Unit" + std::to_string(i) + "]\nMaxHealth = " + std::to_string(100 + i * 5) +
               ".0\nModel = models\\unit" + std::to_string(i) + ".w3d\n\n";
    }
    const File files[] = {
        {"data\\ini\\units.ini", ini, true},
        {"data\\ini\\readme.txt", "A sample archive made by Arkvue.\n", false},
        {"art\\textures\\sky.tga", std::string(3000, '\x42'), true},
        {"audio\\ui\\click.wav", std::string(64, '\x01'), false},
    };
    CBigFile big;
    if (!big.Create(argv[1])) return 1;
    for (const File& f : files) {
        const fs::path disk = work / fs::path(f.entry).filename();
        std::ofstream(disk, std::ios::binary) << f.text;
        if (!big.ImportFile(f.entry, disk.string(), f.compress)) return 1;
    }
    big.Close();
    fs::remove_all(work);
    return 0;
}
