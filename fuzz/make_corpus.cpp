// Writes the seed corpora of the fuzz targets: small valid archives, packed
// archives, 10FB streams and paths, made by the project's own code.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/big_file.h"
#include "codec/codec10fb.h"

namespace fs = std::filesystem;

namespace {

// The folder is created first, so each corpus subfolder appears with its first file; a file of the
// same name is overwritten.
void Put(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An archive made through the engine, as bytes.
std::vector<uint8_t> Archive(const fs::path& work,
                             const std::vector<std::pair<std::string, std::string>>& files,
                             bool compress) {
    // Every call reuses the same archive path and the same scratch file f, and the archive's bytes
    // are read back only after Close.
    const fs::path path = work / "a.big";
    CBigFile big;
    big.Create(path.string());
    for (const auto& [name, text] : files) {
        const fs::path disk = work / "f";
        // The temporary stream is closed at the end of this statement, so f is complete before
        // ImportFile reads it.
        std::ofstream(disk, std::ios::binary) << text;
        big.ImportFile(name, disk.string(), compress);
    }
    big.Close();
    return ReadAll(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus FUZZ_FOLDER\n");
        return 2;
    }
    const fs::path root = fs::path(argv[1]) / "corpus";
    const fs::path work = fs::temp_directory_path() / "arkvue-make-corpus";
    fs::create_directories(work);

    const std::string ini = "[Unit]\nHealth = 100\nArmor = 20\n[Unit]\nHealth = 120\n";
    // Four archives: an empty one, one with a single one-byte entry, two stored entries with
    // folder names, and two entries imported with compression.
    const std::vector<std::vector<uint8_t>> archives = {
        Archive(work, {}, false),
        Archive(work, {{"a", "x"}}, false),
        Archive(work, {{"data\\ini\\units.ini", ini}, {"art\\b.tga", std::string(40, 'b')}}, false),
        Archive(work, {{"data\\ini\\units.ini", ini}, {"c", std::string(300, 'c')}}, true),
    };
    for (size_t i = 0; i < archives.size(); ++i) {
        Put(root / "open", "archive" + std::to_string(i), archives[i]);
        // Each archive is also written whole as a 10FB stream, as packed0 to packed3, but only
        // when Compress10FB reports success.
        std::vector<uint8_t> packed = archives[i];
        if (Compress10FB(packed)) Put(root / "open", "packed" + std::to_string(i), packed);
    }
    const std::vector<std::string> texts = {"a", "abcabcabcabc", ini, std::string(2000, 'z')};
    for (size_t i = 0; i < texts.size(); ++i) {
        // The same plain texts seed both the roundtrip and the smallest targets. The decompress
        // target gets whatever Compress10FB leaves in the vector, because its result is not
        // checked here.
        std::vector<uint8_t> stream = Text(texts[i]);
        Put(root / "roundtrip", "text" + std::to_string(i), stream);
        Put(root / "smallest", "text" + std::to_string(i), stream);
        Compress10FB(stream);
        Put(root / "decompress", "stream" + std::to_string(i), stream);
    }
    Put(root / "edit", "steps0", Text("\x00\x00\x20hello\x01\x02\x03\x04\x05\x06"));
    Put(root / "edit", "steps1",
        Text(std::string("\x01\x00\x40") + ini + "\x04\x00\x00\x06\x03\x00\x00"));
    // Each path seed is named by its length: path22, path16, path5 and path6, so no two of them
    // collide.
    for (const char* path : {"C:\\games\\data\\file.big", "/home/u/data.big", "file.", "\\x.big"}) {
        Put(root / "paths", "path" + std::to_string(std::string(path).size()), Text(path));
    }
    // The '\0' is appended as a char, so the std::string keeps it. fuzz_paths splits its input at
    // that byte: a source path before it and a template after it.
    Put(root / "paths", "template",
        Text(std::string("C:\\a\\b.c") + '\0' + "%d|%p|%P|%f|%e|%F|%t|%%|%q"));
    // Only the scratch folder is removed; the corpus under root stays.
    fs::remove_all(work);
    return 0;
}
