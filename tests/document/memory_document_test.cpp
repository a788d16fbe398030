#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/file_io.h"
#include "document/commands.h"
#include "document/document.h"
#include "document/document_batches.h"
#include "document/prompts.h"
#include "tests/support/log_recorder.h"
#include "tests/support/memory_env.h"

// A document handed an Env of its own does all its work there: batches on
// two threads (files imported and packed on the engine's threads, exports
// written ahead through held folders), whole-file copies, and the files
// the engine leaves for itself, with the same lines as on the disk. The
// process's default Env sees none of it.

namespace {

class NoQuestions : public NoFileDialogs {
public:
    Answer YesNo(const std::string&) override { return Answer::No; }
    Answer YesNoCancel(const std::string&) override { return Answer::No; }
};

bool Put(fileio::Env& env, const std::string& path, const std::string& text) {
    BinaryFile f;
    return f.Create(env, path, 0644) && f.Write(text.data(), text.size()) && f.Close();
}

std::string Text(int i) {
    std::string text;
    for (int k = 0; k < 40 + 37 * i; ++k)
        text += "Unit" + std::to_string(i) + " Armor=" + std::to_string(k % 13) + "\n";
    return text;
}

TEST(MemoryDocument, BatchesAndCopiesWorkInTheEnvTheDocumentIsGiven) {
    constexpr int kFiles = 24;
    fileio::MemoryEnv memory;
    ASSERT_TRUE(fileio::CreateFolders(memory, "/mod/in/units"));
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(Put(memory, "/mod/in/units/u" + std::to_string(i) + ".ini", Text(i)));
    }
    Document doc(memory);
    doc.SetThreads(2);
    LogRecorder recorder;
    doc.Log().AttachChild(&recorder);
    DocumentBatches batches(doc);
    NoQuestions prompts;

    ASSERT_TRUE(NewArchive(doc, "/mod/a.big"));
    const BatchReport imported =
        batches.Import(batches.Gather({{"/mod/in", true}}, "data\\"), Packing::Compressed, prompts);
    EXPECT_EQ(imported.succeeded, kFiles);
    EXPECT_EQ(imported.attempted, kFiles);
    ASSERT_TRUE(doc.Commit());
    ASSERT_EQ(doc.EntryCount(), kFiles);
    for (int i = 0; i < kFiles; ++i) EXPECT_GT(doc.Entry(i).unpackedSize, 0) << i;

    // Extracted on two threads: every file whole, in the folders it names.
    const BatchReport extracted = batches.Extract(batches.AllEntries(), "/mod/out");
    EXPECT_EQ(extracted.succeeded, kFiles);
    for (int i = 0; i < kFiles; ++i) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(memory.Contents("/mod/out/data/units/u" + std::to_string(i) + ".ini", bytes));
        const std::string text = Text(i);
        EXPECT_EQ(bytes, std::vector<uint8_t>(text.begin(), text.end())) << i;
    }
    const BatchReport plain = batches.Run(BatchKind::Decompress, {"data\\units\\u3.ini"});
    EXPECT_TRUE(plain.AllSucceeded());
    ASSERT_TRUE(SaveCopy(doc, "/mod/copy.big", CopyForm::Packed));
    EXPECT_TRUE(doc.Close());

    // The copy opens as the archive: a packed one, unpacked into a working
    // copy beside it that goes again at its close.
    Document again(memory);
    ASSERT_TRUE(again.Open("/mod/copy.big", OpenMode::Read));
    EXPECT_EQ(again.EntryCount(), kFiles);
    EXPECT_FALSE(again.PackedPath().empty());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(again.ReadEntryContents(again.Find("data\\units\\u3.ini"), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Text(3));
    EXPECT_TRUE(again.Close());

    // Nothing else was written, no failure was said, and none of it is on
    // the default Env.
    for (const std::string& name : memory.Names()) {
        EXPECT_TRUE(name.rfind("/mod/in", 0) == 0 || name.rfind("/mod/out", 0) == 0 ||
                    name == "/mod/" || name == "/mod/a.big" || name == "/mod/copy.big")
            << name;
    }
    for (const auto& [level, text] : recorder.lines) EXPECT_LT(level, LOG_ERROR) << text;
    EXPECT_FALSE(fileio::Exists(fileio::DefaultEnv(), "/mod/a.big"));
}

}  // namespace
