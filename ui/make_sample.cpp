// Writes the sample archive that `make run` opens when no archive is named:
// a few plain and 10FB-compressed entries with folder names, made through
// the document's own commands.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "document/commands.h"
#include "document/document_batches.h"

namespace {

// No entry is there twice: no question is ever asked.
class NoQuestions : public NoFileDialogs {
public:
    Answer YesNo(const std::string&) override { return Answer::No; }
    Answer YesNoCancel(const std::string&) override { return Answer::No; }
};

}  // namespace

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
    Document doc;
    DocumentBatches batches(doc);
    NoQuestions prompts;
    if (!NewArchive(doc, argv[1])) return 1;
    for (const File& f : files) {
        const fs::path disk = work / fs::path(f.entry).filename();
        std::ofstream(disk, std::ios::binary) << f.text;
        // One file at a time: each is compressed or not as it says.
        if (!batches.Import({{disk.string(), f.entry}}, f.compress, prompts).AllSucceeded())
            return 1;
    }
    doc.Close();
    fs::remove_all(work);
    return 0;
}
