// Writes the sample archive that `make run` opens when no archive is named:
// a few plain and 10FB-compressed entries with folder names, made through
// the document's own commands.
#include <cstdio>
#include <string>

#include "disk/file_io.h"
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
    const std::string work = fileio::Join(fileio::ParentOf(argv[1]), "sample-files");
    fileio::CreateFolders(fileio::SystemEnv(), work);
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
    Document doc(fileio::SystemEnv());
    DocumentBatches batches(doc);
    NoQuestions prompts;
    if (!NewArchive(doc, argv[1])) return 1;
    for (const File& f : files) {
        const std::string entry = f.entry;
        const std::string disk = fileio::Join(work, entry.substr(entry.rfind('\\') + 1));
        BinaryFile out;
        if (!out.Open(fileio::SystemEnv(), disk, "wb") ||
            !out.Write(f.text.data(), f.text.size()) || !out.Close())
            return 1;
        // One file at a time: each is compressed or not as it says.
        const bool imported =
            batches
                .Import({{disk, f.entry}}, f.compress ? Packing::Compressed : Packing::Plain,
                        prompts)
                .AllSucceeded();
        fileio::Remove(fileio::SystemEnv(), disk, fileio::Durable::No);
        if (!imported) return 1;
    }
    doc.Close();
    fileio::Remove(fileio::SystemEnv(), work, fileio::Durable::No);
    return 0;
}
